import { useState } from "react";

/** The reply box under a task's transcript. */
export function ReplyComposer({ placeholder, disabled, onSend }) {
  const [text, setText] = useState("");
  const send = () => {
    const value = text.trim();
    if (!value) return;
    onSend(value);
    setText("");
  };
  return (
    <div className="reply-composer row">
      <input
        type="text"
        className="reply-input"
        aria-label="Reply to the agent"
        placeholder={placeholder}
        value={text}
        disabled={disabled}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) {
            e.preventDefault();
            send();
          }
        }}
      />
      <button type="button" className="primary" disabled={disabled || !text.trim()} onClick={send}>Send</button>
    </div>
  );
}
