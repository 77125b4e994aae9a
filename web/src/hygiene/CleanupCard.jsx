// What the back end's clean-up would remove from the project, why, what it keeps and why, and what
// is not the program's to remove; one button, after a question, runs the plan as it was shown.
import { useState } from "react";
import { errorText } from "../bridge/index.js";
import { useAction } from "../bridge/useAction.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { ConfirmDialog } from "../ui/ConfirmDialog.jsx";
import { hygieneApi } from "./hygieneApi.js";
import {
  budgetLine, cardPath, cardSize, homePath, itemCount, kindLabel, lastRunLine, reasonText, runLine, summedBytes,
} from "./hygieneText.js";
import { VirtualRows } from "../ui/VirtualRows.jsx";
import "./hygiene.css";

const ROW_HEIGHT = 30;
const quiet = (read) => read.catch(() => null);

/** Each kind in the plan with its count, in the plan's order: "Finished copy: 3, Build cache: 1". */
function kindCounts(items) {
  const counts = new Map();
  for (const item of items) counts.set(item.kind, (counts.get(item.kind) ?? 0) + 1);
  return [...counts].map(([kind, count]) => `${kindLabel(kind)}: ${count}`).join(", ");
}

function CleanupQuestion({ items, onConfirm, onCancel }) {
  const count = items.length;
  return (
    <ConfirmDialog className="cleanup-confirm" title={`Clean up ${itemCount(count)}?`} confirmLabel={`Clean up ${itemCount(count)}`}
      onConfirm={onConfirm} onCancel={onCancel}
      body={(
        <>
          <p>This deletes the {itemCount(count)} ({cardSize(summedBytes(items))}) listed on the card: {kindCounts(items)}.</p>
          <p>They are deleted, not moved to the trash, so this cannot be undone. Anything that changed since the list was made is kept.</p>
        </>
      )} />
  );
}

function Disclosure({ className, summary, items, keyOf, children }) {
  return (
    <details className={className}>
      <summary>{summary}</summary>
      <VirtualRows items={items} keyOf={keyOf} rowHeight={ROW_HEIGHT} label={summary} className="cleanup-sublist">{children}</VirtualRows>
    </details>
  );
}

/** @param {{folder: string}} props */
export function CleanupCard({ folder }) {
  const { value: plan } = useRead(folder, () => quiet(hygieneApi.plan(folder)));
  const { value: lastRun } = useRead(folder, () => quiet(hygieneApi.lastRun(folder)));
  const [result, setResult] = useState(null);
  const [asking, setAsking] = useState(false);
  const cleanup = useAction();

  if (!plan) return null;
  const budget = (result ? result.after : null) ?? plan.budget;
  const warnings = budget?.warnings ?? [];
  if (!result && !lastRun && !plan.items.length && !warnings.length) return null;

  const run = () => {
    setAsking(false);
    const items = plan.items;
    cleanup.run(async () => {
      try {
        setResult(await hygieneApi.run(folder, items) ?? { removed: [], failed: [], busy: false, after: plan.budget });
      } catch (failure) {
        setResult({ removed: [], failed: [{ path: folder, reason: errorText(failure) }], busy: false, after: plan.budget });
      }
    });
  };
  const rowKey = (item, index) => `${item.kind ?? ""}|${item.path}|${index}`;

  return (
    <section className="cleanup-card" aria-label="Clean up">
      <h2 className="pp-h2">Clean up</h2>
      {warnings.map((w, i) => <p key={i} className="cleanup-warn vemra-alert is-needs" role="alert">{w}</p>)}
      {budget && <p className="cleanup-budget muted">{budgetLine(budget)}</p>}
      {lastRun && <p className="cleanup-last muted">{lastRunLine(lastRun)}</p>}
      {result ? (
        <div className="cleanup-result" role="status">
          <p>{runLine(result)}</p>
          {result.failed.length > 0 && (
            <VirtualRows items={result.failed} keyOf={rowKey} rowHeight={ROW_HEIGHT} label="Items that stay" className="cleanup-failed">
              {(item, index, focus) => (
                <Tooltip text={item.path}>
                  <div className="cleanup-failed-row" {...focus}>{cardPath(item.path, folder)} stays: {reasonText(item.reason)}</div>
                </Tooltip>
              )}
            </VirtualRows>
          )}
        </div>
      ) : !plan.items.length ? (
        <p className="cleanup-none">Nothing to clean up.</p>
      ) : (
        <>
          <VirtualRows items={plan.items} keyOf={rowKey} rowHeight={ROW_HEIGHT} label="What the clean-up removes" className="cleanup-rows">
            {(item, index, focus) => (
              <Tooltip text={item.path}>
                <div className="cleanup-row" data-kind={item.kind} {...focus}>
                  <span className="cleanup-kind">{kindLabel(item.kind)}</span>
                  <span className="cleanup-size muted">{cardSize(item.bytes)}</span>
                  <span className="cleanup-path">{cardPath(item.path, folder)}</span>
                  <span className="cleanup-reason muted">{item.reason}</span>
                </div>
              </Tooltip>
            )}
          </VirtualRows>
          <div className="row">
            <Tooltip text="Asks first, then deletes every item listed above that still qualifies">
              <button type="button" className="primary cleanup-go" disabled={cleanup.busy} onClick={() => setAsking(true)}>
                {cleanup.busy ? "Cleaning up…" : `Clean up ${itemCount(plan.items.length)} (${cardSize(summedBytes(plan.items))})`}
              </button>
            </Tooltip>
          </div>
        </>
      )}
      {plan.kept.length > 0 && (
        <Disclosure className="cleanup-kept" summary={`Kept, and why (${plan.kept.length})`} items={plan.kept} keyOf={rowKey}>
          {(item, index, focus) => (
            <Tooltip text={item.path}>
              <div className="cleanup-kept-row" {...focus}>
                <span className="cleanup-path">{cardPath(item.path, folder)}</span> <span className="muted">{reasonText(item.reason)}</span>
              </div>
            </Tooltip>
          )}
        </Disclosure>
      )}
      {plan.advice.length > 0 && (
        <Disclosure className="cleanup-advice" summary={`Not Vemra's: listed only, never deleted (${plan.advice.length})`} items={plan.advice} keyOf={rowKey}>
          {(item, index, focus) => (
            <Tooltip text={item.path}>
              <div className="cleanup-advice-row" {...focus}>
                <span className="cleanup-path">{homePath(item.path)}</span> <span className="muted">{cardSize(item.bytes)} · {item.why}</span>
              </div>
            </Tooltip>
          )}
        </Disclosure>
      )}
      {asking && <CleanupQuestion items={plan.items} onConfirm={run} onCancel={() => setAsking(false)} />}
    </section>
  );
}
