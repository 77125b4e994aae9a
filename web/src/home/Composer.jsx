import { useEffect, useRef, useState } from "react";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { AccessMenu } from "./AccessMenu.jsx";

/** The home composer: the task in plain words, and how the agent may work on it. */
export function Composer({ focusTick, prefill, perm, onPerm, onRun }) {
  const [text, setText] = useState("");
  const input = useRef(null);
  useEffect(() => input.current?.focus(), [focusTick]);
  useEffect(() => {
    if (!prefill) return;
    setText(prefill.text);
    input.current?.focus();
  }, [prefill]);
  const submit = () => {
    const prompt = text.trim();
    if (!prompt) return;
    setText("");
    onRun(prompt);
  };
  return (
    <div className="composer-box">
      <textarea
        ref={input}
        className="composer-input"
        rows={2}
        aria-label="Describe the task"
        placeholder="Describe what you want — e.g. add a dark-mode toggle to the settings page"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            submit();
          }
        }}
      />
      <div className="composer-foot row">
        <AccessMenu perm={perm} onChange={onPerm} />
        <Tooltip text="Vemra picks the model for each task. Choosing one yourself is coming.">
          <button type="button" className="composer-model" disabled>Model: automatic</button>
        </Tooltip>
        <span className="spacer" />
        <Tooltip text="Run (⏎)">
          <button type="button" className="composer-run primary" aria-label="Run (⏎)" disabled={!text.trim()} onClick={submit}>↑</button>
        </Tooltip>
      </div>
    </div>
  );
}
