import { Tooltip } from "../primitives/Tooltip.jsx";
import { attachmentChipLabel } from "./attachments.js";
import "./attach.css";

const KIND_TAGS = { image: "IMG", document: "DOC", video: "VID", audio: "AUD", file: "FILE" };

/** The attachments of the message being written, as chips, with the reason the last ones were refused. */
export function AttachmentTray({ tray }) {
  if (!tray.drafts.length && !tray.problem) return null;
  return (
    <div className="attach-tray">
      {tray.drafts.map((draft) => (
        <span key={draft.id} className={"attach-chip " + draft.klass} title={draft.path ?? draft.name}>
          {draft.preview
            ? <img className="attach-thumb" src={draft.preview} alt="" />
            : <span className="attach-kind">{KIND_TAGS[draft.klass] ?? KIND_TAGS.file}</span>}
          <span className="attach-label">{attachmentChipLabel(draft)}</span>
          <button type="button" className="attach-remove" aria-label={"Remove " + draft.name} onClick={() => tray.remove(draft.id)}>×</button>
        </span>
      ))}
      {tray.problem && <p className="attach-problem" role="alert">{tray.problem}</p>}
    </div>
  );
}

/** Opens the file picker for the tray's attachments. */
export function AttachButton({ tray, disabled = false }) {
  return (
    <Tooltip text="Attach files (or paste / drop them here)">
      <button type="button" className="attach-files" aria-label="Attach files" disabled={disabled} onClick={tray.pick}>📎</button>
    </Tooltip>
  );
}
