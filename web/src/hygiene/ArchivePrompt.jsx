// Old safe copies whose unmerged work the back end has saved to archive refs: whether their folders
// may go now (asked once more, in words), what became of each, and the archived work kept in refs.
import { useState } from "react";
import { errorText } from "../bridge/index.js";
import { useAction } from "../bridge/useAction.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { ConfirmDialog } from "../ui/ConfirmDialog.jsx";
import { hygieneApi } from "./hygieneApi.js";
import { archiveHeading, archiveSize, homePath, pendingWhy, plural, refsSummary, removalText } from "./hygieneText.js";
import "./hygiene.css";

const NONE = [];
const NO_REFS = { refs: [], bytes: null, warn: false };

function RemoveQuestion({ items, onConfirm, onCancel }) {
  const count = items.length;
  return (
    <ConfirmDialog className="archive-confirm" title={`Remove ${count} ${plural(count, "folder", "folders")}?`}
      confirmLabel="Remove the folders" onConfirm={onConfirm} onCancel={onCancel}
      body={(
        <>
          <p>{plural(count, "This folder is", "These folders are")} deleted, with everything in {plural(count, "it", "them")}:</p>
          <ul className="archive-confirm-list">
            {items.map((item) => <li key={item.path}><code>{homePath(item.path)}</code> → <code>{item.archive.ref_name}</code></li>)}
          </ul>
          <p>The deletion cannot be undone here, but the work is not lost: each archive ref named above keeps it, and
            {" "}<code>git worktree add &lt;folder&gt; &lt;ref&gt;</code> makes a copy of it again.</p>
        </>
      )} />
  );
}

function ArchivedWork({ list }) {
  if (!list.refs.length) return null;
  return (
    <details className="archive-refs">
      <summary>{refsSummary(list)}</summary>
      {list.warn && (
        <p className="archive-warn">
          Archived work is taking a lot of space (over 50 refs or 5 GB). Delete the ones you no longer need with <code>git update-ref -d &lt;ref&gt;</code>.
        </p>
      )}
      <ul>
        {list.refs.map((ref) => <li key={ref.name}><code>{ref.name}</code> <span className="muted">{archiveSize(ref.bytes)}</span></li>)}
      </ul>
    </details>
  );
}

/** @param {{folder: string}} props */
export function ArchivePrompt({ folder }) {
  const pending = useRead(folder, () => hygieneApi.pending(folder), { fallback: NONE });
  const [round, setRound] = useState(0);
  const { value: refs } = useRead(!pending.loading && folder ? [folder, round] : "", () => hygieneApi.archiveRefs(folder), { fallback: NO_REFS, keep: true });
  const [closed, setClosed] = useState(false);
  const [outcomes, setOutcomes] = useState(null);
  const [asking, setAsking] = useState(false);
  const removal = useAction();

  const items = pending.value;
  const archived = items.filter((item) => item.archive?.ref_name);
  const remove = () => {
    setAsking(false);
    removal.run(async () => {
      let answer;
      try {
        answer = await hygieneApi.removeArchived(folder, archived.map((item) => ({ path: item.path, ref_name: item.archive.ref_name })));
      } catch (failure) {
        const text = errorText(failure);
        answer = archived.map((item) => ({ path: item.path, removed: false, failed: [], error: text }));
      }
      setOutcomes(new Map(answer.map((outcome) => [outcome.path, outcome])));
      hygieneApi.forgetPending(folder);
      setRound((n) => n + 1);
    });
  };

  return (
    <>
      {items.length > 0 && !closed && (
        <section className="archive-prompt" aria-label="Old worktrees with unmerged work">
          <h2 className="pp-h2">{archiveHeading(items.length)}</h2>
          <ul className="archive-rows">
            {items.map((item) => {
              const outcome = outcomes?.get(item.path);
              const ref = item.archive?.ref_name;
              return (
                <li key={item.path} className={"archive-row" + (outcome?.removed ? " removed" : "")} data-path={item.path}>
                  <Tooltip text={item.path}><code className="archive-branch" tabIndex={0}>{item.branch ?? homePath(item.path)}</code></Tooltip>
                  <span className="archive-why muted">{pendingWhy(item.failed)}</span>
                  {ref ? (
                    <Tooltip text={item.archive.commit ?? ref}><code className="archive-ref" tabIndex={0}>{ref}</code></Tooltip>
                  ) : (
                    <span className="archive-unarchived">not archived, so it stays: {item.error}</span>
                  )}
                  {outcome && ref && <span className={"archive-outcome" + (outcome.removed ? " ok" : " kept")}>{removalText(outcome, ref)}</span>}
                </li>
              );
            })}
          </ul>
          <div className="row">
            {outcomes ? (
              <button type="button" onClick={() => setClosed(true)}>Done</button>
            ) : (
              <>
                <Tooltip text="Asks first, then deletes the folders whose work is in an archive ref">
                  <button type="button" className="primary archive-remove" disabled={removal.busy || !archived.length} onClick={() => setAsking(true)}>
                    {removal.busy ? "Removing…" : "Remove the folders"}
                  </button>
                </Tooltip>
                <Tooltip text="Leaves the folders where they are">
                  <button type="button" onClick={() => setClosed(true)}>Keep them</button>
                </Tooltip>
              </>
            )}
          </div>
          {asking && <RemoveQuestion items={archived} onConfirm={remove} onCancel={() => setAsking(false)} />}
        </section>
      )}
      <ArchivedWork list={refs} />
    </>
  );
}
