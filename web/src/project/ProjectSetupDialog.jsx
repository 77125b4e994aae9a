// The project's setup: its name, the safe copies waiting, its deploy target, the commands that
// prepare the repository and its credentials, saved with the project record.
import { useState } from "react";
import { useAction } from "../bridge/useAction.js";
import { Dialog } from "../ui/Dialog.jsx";
import { projectPanels } from "./panels.js";
import { SafeCopiesPanel, useSafeCopies } from "./SafeCopiesPanel.jsx";
import { holdsChanges } from "./safeCopies.js";
import { useEngine } from "../tasks/EngineProvider.jsx";
import { useNavigation, usePrefs } from "../shell/OstleyContext.jsx";
import { saveProject } from "../tasks/projects.js";

/** The record the dialog saves: the form's fields over the loaded record. */
export function setupRecord(record, { name, target, commands, secretNames }, keepTypedName = false) {
  const trimmed = name.trim();
  return {
    ...record,
    name: keepTypedName ? name : trimmed || record.name,
    deploy_target: target ? target : null,
    setup_commands: commands.split("\n").map((l) => l.trim()).filter(Boolean),
    secret_names: secretNames,
  };
}

export function ProjectSetupDialog({ record, onClose, onSaved }) {
  const { go } = useNavigation();
  const { prefs } = usePrefs();
  const engine = useEngine();
  const [name, setName] = useState(record.name ?? "");
  const [target, setTarget] = useState(record.deploy_target ?? "");
  const [commands, setCommands] = useState((record.setup_commands ?? []).join("\n"));
  const [secretNames, setSecretNames] = useState(record.secret_names ?? []);
  const { run, busy: saving, error } = useAction();
  const folder = record.local_path;
  const copies = useSafeCopies(folder);
  const fields = { name, target, commands, secretNames };
  const { toolchain: Toolchain, deployTarget: DeployTarget, credentials: Credentials } = projectPanels;

  // Other saves may have come since the dialog opened (a secret name added, another window's
  // setup): each save sends the record the dialog opened with beside its own, and the back end
  // changes only the fields that differ between them.
  const save = () => run(async () => {
    onSaved(await saveProject(setupRecord(record, fields), record));
    onClose();
  });
  const ensureSaved = async () => {
    await saveProject(setupRecord(record, fields, true), record);
  };
  // A secret name added or removed is stored by the secret commands themselves; the record is saved
  // at once too (a new project's first save), so closing the window loses nothing.
  const saveNames = async (names) => {
    await saveProject({ ...record, secret_names: names }, record);
  };
  const resume = (copy) => {
    onClose();
    const id = engine.resumeWorktree(copy, folder, prefs?.perm === "manual" ? "manual" : "auto");
    if (id) go({ name: "task", id });
  };
  return (
    <Dialog className="setup confirm-dialog" labelledBy="setup-title" onClose={onClose} closeOnBackdrop
      initialFocus={(box) => box.querySelector(".setup-done")}>
      <div className="setup-head row">
        <h2 id="setup-title">Project setup</h2>
        <button type="button" className="setup-done" onClick={onClose}>Done</button>
      </div>
      {Toolchain && <Toolchain folder={folder} pending={copies.items.filter(holdsChanges).length} />}
      <label className="setup-field">
        <span>Name</span>
        <input type="text" value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="setup-field">
        <span>Folder</span>
        <input type="text" value={folder} readOnly />
      </label>
      <SafeCopiesPanel repo={folder} compact source={copies} onResume={resume} />
      {DeployTarget && (
        <div className="setup-field">
          <span>Deploy <span className="muted">(your own platform account; Vemra hosts nothing)</span></span>
          <DeployTarget folder={folder} target={target} onPick={setTarget} />
        </div>
      )}
      <label className="setup-field">
        <span>Setup commands <span className="muted">(one per line — run to prepare the repo)</span></span>
        <textarea rows={3} placeholder={"npm ci\nnpm run build"} value={commands} onChange={(e) => setCommands(e.target.value)} />
      </label>
      {Credentials && <Credentials projectId={record.id} names={secretNames} setNames={setSecretNames} saveNames={saveNames} ensureSaved={ensureSaved} />}
      {error && <p className="error" role="alert">{error}</p>}
      <div className="confirm-actions">
        <button type="button" className="primary" disabled={saving} onClick={save}>Save setup</button>
      </div>
    </Dialog>
  );
}
