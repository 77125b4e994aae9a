import { memo, useState } from "react";
import { AttachButton, AttachmentTray } from "../attach/AttachmentTray.jsx";
import { useAttachmentTray } from "../attach/useAttachmentTray.js";

/**
 * The reply box under a task's transcript, with the files that go with the reply. It is drawn again
 * only when its own inputs change: a busy agent's lines redraw the transcript every frame, and each
 * redraw of a text field sets its attributes again.
 */
export const ReplyComposer = memo(function ReplyComposer({ placeholder, disabled, onSend }) {
  const [text, setText] = useState("");
  const tray = useAttachmentTray();
  const empty = !text.trim() && tray.drafts.length === 0;
  const send = () => {
    if (disabled || empty) return;
    const value = text.trim();
    const attachments = tray.take();
    if (attachments.length) onSend(value, attachments);
    else onSend(value);
    setText("");
  };
  return (
    <div className="reply-composer" {...tray.targetProps}>
      <AttachmentTray tray={tray} />
      <div className="reply-row row">
        <AttachButton tray={tray} disabled={disabled} />
        <input
          type="text"
          className="reply-input"
          aria-label="Reply to the agent"
          placeholder={placeholder}
          value={text}
          disabled={disabled}
          onChange={(e) => setText(e.target.value)}
          {...tray.fieldProps}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.nativeEvent.isComposing) {
              e.preventDefault();
              send();
            }
          }}
        />
        <button type="button" className="primary" disabled={disabled || empty} onClick={send}>Send</button>
      </div>
    </div>
  );
});
