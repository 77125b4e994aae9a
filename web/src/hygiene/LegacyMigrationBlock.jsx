// Safe copies still in the folder where older versions kept them: which can move into their
// project's own folder, which stay and why, and one button that moves the movable ones.
import { useState } from "react";
import { useAction } from "../bridge/useAction.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { hygieneApi } from "./hygieneApi.js";
import { homePath, migrationState, migrationSummary, plural } from "./hygieneText.js";
import "./hygiene.css";

const NONE = [];

/** @param {{folder: string}} props */
export function LegacyMigrationBlock({ folder }) {
  const { value: preview } = useRead(folder || "legacy", () => hygieneApi.legacyPreview().catch(() => NONE), { fallback: NONE });
  const [moved, setMoved] = useState(null);
  const move = useAction();
  const items = moved?.folder === folder ? moved.items : preview;
  const done = moved?.folder === folder;
  if (!items.length) return null;
  const movable = items.filter((item) => item.state === "movable");
  const start = () => move.run(async () => {
    const answer = await hygieneApi.legacyMigrate(movable.map((item) => item.path));
    setMoved({ folder, items: answer });
  });
  return (
    <section className="legacy-migrate" aria-label="Worktrees in the old location">
      <h2 className="pp-h2">Old worktree location: ~/.nestrel/ostley/worktrees</h2>
      {!done && <p className="legacy-summary muted">{migrationSummary(items)}</p>}
      <ul className="legacy-rows">
        {items.map((item) => (
          <li key={item.path} className={"legacy-row " + item.state}>
            {item.branch ? (
              <Tooltip text={item.path}><code tabIndex={0}>{item.branch}</code></Tooltip>
            ) : (
              <Tooltip text={item.path}><span className="legacy-path" tabIndex={0}>{homePath(item.path)}</span></Tooltip>
            )}
            {" "}<span className="legacy-state">{migrationState(item)}</span>
          </li>
        ))}
      </ul>
      {!done && movable.length > 0 && (
        <div className="row">
          <Tooltip text="Moves each of these copies, with its task record, into its project's .nestrel/worktrees folder; nothing is deleted">
            <button type="button" className="primary legacy-move" disabled={move.busy} onClick={start}>
              {move.busy ? "Moving…" : `Move ${movable.length} ${plural(movable.length, "worktree", "worktrees")}`}
            </button>
          </Tooltip>
        </div>
      )}
      {move.error && <p className="error" role="alert">{move.error}</p>}
    </section>
  );
}
