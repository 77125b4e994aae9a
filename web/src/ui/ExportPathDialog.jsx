// Where an export goes: a path in the project (or a full path), or one chosen in the save dialog.
import { useId } from "react";
import { pickExportPath } from "../bridge/index.js";
import { Dialog } from "./Dialog.jsx";

const fileName = (path) => String(path ?? "").split(/[\\/]/).pop() ?? "";

/** A chosen path inside the project is kept relative to it; one outside stays whole. */
export function pathForProject(chosen, root) {
  const base = String(root ?? "").replace(/\/+$/, "");
  return base && chosen.startsWith(base + "/") ? chosen.slice(base.length + 1) : chosen;
}

/**
 * @param {{title: string, path: string, extension: string, root?: string, onPath: (path: string) => void,
 *   onSave: () => void, onCancel: () => void, busy?: boolean, children?: import("react").ReactNode,
 *   status?: import("react").ReactNode}} props
 *   `children` stand between the title and the path (a format choice, say); `status` under the buttons.
 */
export function ExportPathDialog({ title, path, extension, root = "", onPath, onSave, onCancel, busy = false, children, status }) {
  const id = useId();
  const choose = async () => {
    try {
      const chosen = await pickExportPath({ defaultPath: fileName(path), filters: [{ name: extension.toUpperCase(), extensions: [extension] }] });
      if (chosen) onPath(pathForProject(chosen, root));
    } catch {
      // The dialog could not open: the path field still works.
    }
  };
  return (
    <Dialog as="form" className="confirm-dialog export-dialog" labelledBy={id + "-title"} onClose={onCancel}
      onSubmit={(event) => {
        event.preventDefault();
        if (!busy && path.trim()) onSave();
      }}>
      <h2 id={id + "-title"}>{title}</h2>
      {children}
      <label className="export-field" htmlFor={id + "-path"}>Save to (in this project, or a full path)</label>
      <div className="export-path">
        <input id={id + "-path"} type="text" value={path} spellCheck={false} onChange={(event) => onPath(event.target.value)} />
        <button type="button" onClick={choose}>Choose location…</button>
      </div>
      <div className="confirm-actions">
        <button type="button" className="confirm-cancel" onClick={onCancel}>Cancel</button>
        <button type="submit" className="primary" disabled={busy || !path.trim()}>Save</button>
      </div>
      {status}
    </Dialog>
  );
}
