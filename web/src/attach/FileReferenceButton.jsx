import { pickProjectFiles } from "../bridge/index.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { referenceFiles } from "./fileReferences.js";

/** The composer's "+": picks files of the project and hands back references to them. */
export function FileReferenceButton({ folder, onOutcome }) {
  const pick = async () => {
    const picks = await pickProjectFiles(folder).catch(() => []);
    onOutcome(await referenceFiles(folder, picks));
  };
  return (
    <Tooltip text="Reference files from this project (@path — the agent reads them in place)">
      <button type="button" className="composer-attach" aria-label="Reference files from this project" onClick={pick}>+</button>
    </Tooltip>
  );
}
