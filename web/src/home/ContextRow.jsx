import { Tooltip } from "../primitives/Tooltip.jsx";
import { BranchSwitcher } from "../project/BranchSwitcher.jsx";
import { showSettingsCard } from "../settings/settingsFocus.js";

const SAFE_COPY = "A safe copy is a private copy of your project on its own git branch. The task changes the copy, not your folder, until you apply its changes.";
const IN_FOLDER = "The task edits your project folder itself. There is no safe copy, so there is nothing to apply.";

/** Where the next task will run, how it is isolated, and what earlier tasks left to apply. */
export function ContextRow({ folder, name, safeCopy, unmerged, go, git, onBranch }) {
  const openProject = () => go({ name: "project", path: folder });
  return (
    <div className="ctx-row row">
      <Tooltip text={folder}>
        <button type="button" className="ctx-chip" onClick={openProject}>▭ {name}</button>
      </Tooltip>
      {git?.is_git && git.branch && <BranchSwitcher repo={folder} label={git.branch} className="ctx-chip" onSwitched={onBranch} />}
      <Tooltip text={(safeCopy ? SAFE_COPY : IN_FOLDER) + " Change in Settings."}>
        <button type="button" className="ctx-chip ctx-isolation" onClick={() => { showSettingsCard("advanced"); go({ name: "settings" }); }}>{safeCopy ? "⧉ Safe copy" : "▣ Directly in folder"}</button>
      </Tooltip>
      {unmerged > 0 && (
        <Tooltip text="Earlier tasks have changes that aren't in your project yet. Open the project to apply or discard them.">
          <button type="button" className="ctx-chip unmerged" onClick={openProject}>⎇ {unmerged} to apply ›</button>
        </Tooltip>
      )}
    </div>
  );
}
