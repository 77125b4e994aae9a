// The task page's file peek: a file a link in the conversation named, shown in the viewer of
// Explore (without its badge and without asking) at the top of the side panel.
import { FileViewer } from "./FileViewer.jsx";
import "./explore.css";

/**
 * @param {{root: string, peek: {rel: string, line: number | null, n: number}, onClose: () => void}} props
 */
export function FilePeek({ root, peek, onClose }) {
  const where = peek.rel + (peek.line ? ":" + peek.line : "");
  return (
    <div className="file-peek" role="dialog" aria-label={"File " + peek.rel}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          onClose();
        }
      }}>
      <div className="fp-head">
        <span className="fp-path" title={where}>{where}</span>
        <button type="button" className="mini" autoFocus onClick={onClose}>Close</button>
      </div>
      <FileViewer root={root} open={peek} peek />
    </div>
  );
}
