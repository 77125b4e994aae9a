// Saves a question and its answer as a document: one self-contained HTML file, or Markdown.
import { useId, useState } from "react";
import { useAction } from "../bridge/useAction.js";
import { exportApi } from "../render/exportApi.js";
import { docExtension, htmlDocument, isoDate, markdownDocument, proposedDocPath } from "../render/exportDoc.js";
import { ExportPathDialog } from "./ExportPathDialog.jsx";

const FORMATS = [["html", "HTML"], ["markdown", "Markdown"]];

/**
 * @param {{root: string, question: string, answer: string, label?: string, noun?: string,
 *   makeContent?: (format: "html" | "markdown", date: string) => string | Promise<string>, now?: () => Date}} props
 */
export function ExportDocButton({ root, question, answer, label = "Export as doc", noun = "answer", makeContent, now = () => new Date() }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="export-doc" onClick={() => setOpen(true)}>{label}</button>
      {open && <ExportDocDialog root={root} question={question} answer={answer} noun={noun} makeContent={makeContent} date={isoDate(now())}
        onClose={() => setOpen(false)} />}
    </>
  );
}

function ExportDocDialog({ root, question, answer, noun, makeContent, date, onClose }) {
  const id = useId();
  const [format, setFormat] = useState("html");
  const [path, setPath] = useState(() => proposedDocPath(question, "html", date));
  const save = useAction(async (target, overwrite) => {
    const content = makeContent
      ? await makeContent(format, date)
      : format === "markdown" ? markdownDocument({ question, answer, date }) : await htmlDocument({ question, answer, date });
    return { path: await exportApi.doc(root, target, content, overwrite), target };
  });
  const pick = (next) => {
    setFormat(next);
    setPath(proposedDocPath(question, next, date));
    save.clear();
  };
  const saved = save.result && !save.error ? save.result.path : "";
  const status = (
    <div className="export-status" aria-live="polite">
      {saved && <p className="export-saved">Saved {saved}</p>}
      {save.error && (
        <p className="error" role="alert">
          {save.error}
          {save.error.includes("already exists") && (
            <button type="button" className="export-replace" disabled={save.busy} onClick={() => save.run(path, true)}>Replace it</button>
          )}
        </p>
      )}
    </div>
  );
  return (
    <ExportPathDialog title={`Export this ${noun} as a doc?`} path={path} extension={docExtension(format)} root={root}
      onPath={(next) => {
        setPath(next);
        save.clear();
      }}
      onSave={() => save.run(path, false)} onCancel={onClose} busy={save.busy} status={status}>
      <p className="confirm-body">
        {format === "markdown" ? "Vemra writes one Markdown file. Nothing else changes." : "Vemra writes one self-contained HTML file with the diagrams. Nothing else changes."}
      </p>
      <fieldset className="export-format">
        <legend className="sr-only">Format</legend>
        {FORMATS.map(([value, text]) => (
          <label key={value}>
            <input type="radio" name={id + "-format"} value={value} checked={format === value} onChange={() => pick(value)} /> {text}
          </label>
        ))}
      </fieldset>
    </ExportPathDialog>
  );
}
