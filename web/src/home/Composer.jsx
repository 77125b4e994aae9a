import { useContext, useEffect, useRef, useState } from "react";
import { AttachButton, AttachmentTray } from "../attach/AttachmentTray.jsx";
import { FileReferenceButton } from "../attach/FileReferenceButton.jsx";
import { appendReferences, refusalNote } from "../attach/fileReferences.js";
import { useAttachmentTray } from "../attach/useAttachmentTray.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { ProjectsContext } from "../shell/OstleyContext.jsx";
import { AccessMenu } from "./AccessMenu.jsx";

/** The home composer: the task in plain words, its files, and how the agent may work on it. */
export function Composer({ focusTick, prefill, perm, onPerm, onRun }) {
  const folder = useContext(ProjectsContext)?.project?.active ?? "";
  const [text, setText] = useState("");
  const [note, setNote] = useState("");
  const tray = useAttachmentTray();
  const input = useRef(null);
  useEffect(() => input.current?.focus(), [focusTick]);
  // A new prefill replaces the text as it comes; the field takes the focus once it is drawn.
  const [seenPrefill, setSeenPrefill] = useState(prefill);
  if (prefill !== seenPrefill) {
    setSeenPrefill(prefill);
    if (prefill) setText(prefill.text);
  }
  useEffect(() => {
    if (prefill) input.current?.focus();
  }, [prefill]);
  const submit = () => {
    const prompt = text.trim();
    if (!prompt) return;
    const attachments = tray.take();
    setText("");
    setNote("");
    if (attachments.length) onRun(prompt, attachments);
    else onRun(prompt);
  };
  const referenced = ({ refs, refused }) => {
    setText((current) => appendReferences(current, refs));
    setNote(refusalNote(refused));
    input.current?.focus();
  };
  return (
    <div className="composer-box" {...tray.targetProps}>
      <AttachmentTray tray={tray} />
      <textarea
        ref={input}
        className="composer-input"
        rows={2}
        aria-label="Describe the task"
        placeholder="Describe what you want — e.g. add a dark-mode toggle to the settings page"
        value={text}
        onChange={(e) => setText(e.target.value)}
        {...tray.fieldProps}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            submit();
          }
        }}
      />
      <p className="composer-note" aria-live="polite">{note}</p>
      <div className="composer-foot row">
        <FileReferenceButton folder={folder} onOutcome={referenced} />
        <AttachButton tray={tray} />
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
