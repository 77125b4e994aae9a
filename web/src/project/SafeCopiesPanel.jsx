// The task copies of a project that still hold work not in the project folder: what each one is,
// what to do with it and why, and the three ways out — apply, continue, or discard with an undo.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { markGuideStep } from "../account/guideStore.js";
import { afterPaint, relativeTime } from "../bridge/index.js";
import { useAction } from "../bridge/useAction.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { useEngineIfAny } from "../tasks/EngineProvider.jsx";
import { useApplyConfirm } from "../ui/ApplyConfirm.jsx";
import { offerUndo } from "../shell/undo.js";
import { useTask } from "../tasks/EngineProvider.jsx";
import { recordedStatusMark, taskStatusMark } from "../tasks/statusMark.js";
import { TaskStatusMark } from "../ui/TaskStatusMark.jsx";
import { ACTION_LABELS, activityTime, changeSummary, copiesHeader, holdsChanges, moreCommits, safeCopyAdvice, safeCopyTitle } from "./safeCopies.js";
import { projectApi } from "./projectApi.js";
import { readSafeCopies } from "./safeCopyReads.js";

/** The copies of a folder, read when the folder or `again` changes; a failure reads as none. */
export function useSafeCopies(repo, again = "") {
  const { value: items, reload: refresh } = useRead(repo && [repo, again], () => readSafeCopies(repo), { fallback: NO_COPIES });
  return { items, refresh };
}

const NO_COPIES = [];

// A long list is drawn a screenful at a time: the first cards at once, then a slice more in each
// frame after the last has been painted. Two hundred cards in one go hold the page, blank and deaf
// to input, for a quarter of a second or more; this way the cards in view come at once, the rest
// follow within a few frames, each slice short enough not to hold up a scroll, a key or another
// panel's answer, and every card ends up in the page in its order, for scrolling, finding and Tab
// alike. On two cores a slice of 48 cards kept the clean-up card's answer or a focus on the
// workspace map waiting behind it for a tenth of a second and more; the cards all come about as
// soon in slices of 16, since each card costs the same however they are grouped.
const FIRST_CARDS = 16;
const CARDS_PER_FRAME = 16;

/** How many of `total` cards to draw by now; back to a screenful whenever the list is folded. */
function useCardsDrawn(total) {
  const [drawn, setDrawn] = useState(FIRST_CARDS);
  if (total === 0 && drawn !== FIRST_CARDS) setDrawn(FIRST_CARDS);
  useEffect(() => {
    if (drawn >= total) return undefined;
    return afterPaint(() => setDrawn((n) => n + CARDS_PER_FRAME));
  }, [drawn, total]);
  return drawn;
}

// A card draws again only when its copy or its busy mark changes: a project can have hundreds of
// copies, and the page around the list draws again for many reasons of its own.
const Card = memo(function Card({ copy, busy, actions }) {
  const advice = safeCopyAdvice(copy);
  const title = safeCopyTitle(copy);
  const when = activityTime(copy.lastActivity);
  const commits = copy.commits ?? [];
  const kind = (action) => "wt-btn" + (advice.action === action ? " primary" : "");
  // The copy's record keeps the status its task had when it last wrote it; while the task is live,
  // the task itself says where it stands.
  const task = useTask(copy.taskId);
  const mark = task ? taskStatusMark(task) : recordedStatusMark(copy.status, { testsPassed: copy.testsPassed ?? null });
  return (
    <li className={"wt-card " + advice.action} data-branch={copy.branch}>
      <div className="wt-top">
        <Tooltip text={copy.prompt || copy.branch}><span className="wt-title" tabIndex={0}>{title}</span></Tooltip>
        <span className="wt-suggest muted">Suggested: {ACTION_LABELS[advice.action]}</span>
      </div>
      <p className="wt-reason">{advice.reason}</p>
      <div className="wt-facts row">
        <TaskStatusMark mark={mark} className={"wt-status " + copy.status} />
        <span className="muted">{changeSummary(copy)}</span>
        {when && <Tooltip text="last activity"><span className="muted" tabIndex={0}>{relativeTime(when)}</span></Tooltip>}
        <Tooltip text={`This task's safe copy is branch ${copy.branch}, started from ${copy.base}. Its folder: ${copy.path}`}>
          <span className="pill wt-branch" tabIndex={0}>{copy.branch} → {copy.base}</span>
        </Tooltip>
      </div>
      {commits.length > 0 && (
        <ul className="wt-commits">
          {commits.slice(0, 3).map((c) => <li key={c.sha}><code>{c.sha}</code> {c.subject}</li>)}
          {moreCommits(commits) && <li className="muted">{moreCommits(commits)}</li>}
        </ul>
      )}
      <div className="wt-actions row">
        <Tooltip text={`Copies this task's changes from its safe copy (branch ${copy.branch}) into your project folder, then removes the safe copy.`}>
          <button type="button" className={kind("merge")} disabled={busy} onClick={() => actions.apply(copy)}>{busy ? "Working…" : "⤵ Apply to project"}</button>
        </Tooltip>
        <Tooltip text="Reopens this task on its safe copy so the agent can keep working.">
          <button type="button" className={kind("resume")} disabled={busy} onClick={() => actions.resume(copy)}>↻ Continue task</button>
        </Tooltip>
        <Tooltip text="Deletes the safe copy and the changes in it. Your project folder is not touched. You can undo for 10 seconds.">
          <button type="button" className={kind("discard") + " danger"} disabled={busy} onClick={() => actions.discard(copy)}>✕ Discard changes</button>
        </Tooltip>
      </div>
    </li>
  );
});

/**
 * @param {{repo: string, onResume: (copy: object) => void, compact?: boolean, branch?: string | null,
 *   source?: {items: object[], refresh: () => void}}} props
 *   `source` is a list shared with another panel, read by its owner instead of here; `branch` is the
 *   project's current branch, which each copy is compared with and applied to, so the list is read
 *   again when the project switches to another
 */
export function SafeCopiesPanel({ repo, onResume, compact = false, branch = null, source }) {
  const own = useSafeCopies(source ? "" : repo, `${compact}|${branch ?? ""}`);
  const { items, refresh } = source ?? own;
  const [busy, setBusy] = useState(null);
  const { run, error } = useAction();
  const [expanded, setExpanded] = useState(!compact);
  const [drawnCompact, setDrawnCompact] = useState(compact);
  if (drawnCompact !== compact) {
    setDrawnCompact(compact);
    setExpanded(!compact);
  }
  const drawn = useCardsDrawn(expanded ? items.length : 0);

  const engine = useEngineIfAny();
  // A copy whose tests failed is applied only after a yes that names them.
  const confirm = useApplyConfirm((copy) => latest.current.applyNow(copy));
  const act = async (copy, work) => {
    setBusy(copy.path);
    await run(work);
    setBusy(null);
    refresh();
  };
  const latest = useRef(null);
  latest.current = {
    apply: (copy) => confirm.request(copy.testsPassed === false ? ["Tests"] : [], copy),
    applyNow: (copy) => act(copy, async () => {
      await projectApi.applyCopy(repo, copy);
      markGuideStep("merge");
    }),
    resume: (copy) => onResume(copy),
    discard: (copy) => act(copy, async () => {
      // A copy whose task still runs is discarded as the task's own Discard does it: the task is
      // stopped and its copy discarded, with the task's undo.
      const live = copy.taskId && engine?.getTasks?.().find((t) => t.id === copy.taskId && (t.exitCode === null || t.exitCode === undefined));
      if (live) {
        await engine.discard(live);
        return;
      }
      await projectApi.discardCopy(repo, copy);
      offerUndo(`"${safeCopyTitle(copy)}" discarded`, async () => {
        await projectApi.undoDiscard(copy);
        refresh();
      });
    }),
  };
  // The same object on every drawing, so that the cards' memo holds; each call takes the latest.
  const actions = useMemo(() => ({
    apply: (copy) => latest.current.apply(copy),
    resume: (copy) => latest.current.resume(copy),
    discard: (copy) => latest.current.discard(copy),
  }), []);
  if (!repo || !items.length) return null;
  return (
    <section className={"wt-summaries" + (compact ? " compact" : "")} aria-label="Safe copies">
      <button type="button" className="wt-summaries-head" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
        {copiesHeader(items)}{items.some(holdsChanges) && <span className="muted"> — work from earlier tasks that isn't in your project yet</span>} <span className="linkbtn">{expanded ? "hide" : "show"}</span>
      </button>
      {expanded && (
        <ul className="wt-cards">
          {items.slice(0, drawn).map((copy) => (
            <Card key={copy.path} copy={copy} busy={busy === copy.path} actions={actions} />
          ))}
        </ul>
      )}
      {error && <p className="wt-err error" role="alert">{error}</p>}
      {confirm.dialog}
    </section>
  );
}
