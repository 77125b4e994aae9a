import { useEffect, useState } from "react";
import { currentTaskWindowId } from "../bridge/index.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { useMenuController } from "../primitives/useMenuController.js";
import { shortcutBinding } from "../shell/shortcuts.js";
import { shortcutLabel } from "../sidebar/Sidebar.jsx";
import { folderLabel } from "../tasks/projects.js";
import { sessionLabel } from "../tasks/taskStream.js";
import { taskStatusMark } from "../tasks/statusMark.js";
import { TaskStatusMark } from "../ui/TaskStatusMark.jsx";
import { TIME_LEFT_REFRESH_MS, timeLeftLabel, timeLeftMs } from "./timeLeft.js";
import { useThrottled } from "./useThrottled.js";
import { useQuality } from "../tasks/checksStore.js";
import { useTaskApply } from "./useTaskApply.js";
import { useCopyNote } from "../ui/useCopyNote.js";

const CONTEXT_WARN_PCT = 75;
// A turn's end drops the context until the agent reports it again, a few lines later: under a busy
// agent the chip would come and go several times a second. A header change in the same frame as
// the log's makes WebKit paint the whole task page as one picture, so the chip follows the chat at
// most once a second.
const CONTEXT_MS = 1000;
const ACCESS_TIPS = {
  manual: "Ask before changes: the agent asks you before it edits files or runs commands.",
  auto: "Full access: the agent edits files and runs commands without asking you first.",
};
const SAFE_COPY = "A safe copy is a private copy of your project on its own git branch. The task changes the copy, not your folder, until you apply its changes.";
const IN_FOLDER = "The task edits your project folder itself. There is no safe copy, so there is nothing to apply.";
const LIGHT_TIP = "Vemra served this turn with a light setup: a fast model, low reasoning, no extended thinking. Re-run at full effort runs your last message again on the normal setup.";
const CONTEXT_TIP = "How much of the model's context window this conversation uses. Vemra trims old tool output and summarises older turns on its own as it fills up; no action is needed.";
const EFFORTS = ["light", "medium", "full"];

function SessionChip({ id }) {
  const [note, copyNote] = useCopyNote();
  const copy = () => copyNote(id);
  return (
    <Tooltip text={<>Session id for support: {id}<br />Click to copy the full id</>}>
      <button type="button" className="pill session-chip" onClick={copy}>{note || `Session ${sessionLabel(id)} ⧉`}</button>
    </Tooltip>
  );
}

function EffortChip({ effort, idle, onFull }) {
  if (effort !== "light") return <span className="pill effort">Effort: {effort}</span>;
  return (
    <span className="effort-light row">
      <Tooltip text={LIGHT_TIP}>
        <span className="pill effort light" tabIndex={0}>Effort: {effort}</span>
      </Tooltip>
      <Tooltip text="Runs your last message again on the normal setup.">
        <button type="button" className="linkbtn rerun-full" disabled={!idle} onClick={onFull}>Re-run at full effort</button>
      </Tooltip>
    </span>
  );
}

/** The current time, refreshed on an interval while `on`. */
function useNow(on, every) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return undefined;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), every);
    return () => clearInterval(timer);
  }, [on, every]);
  return now;
}

function TimeLeftPill({ startedAt, progress }) {
  const now = useNow(true, TIME_LEFT_REFRESH_MS);
  const left = timeLeftMs(startedAt, progress, now);
  if (left === null) return null;
  return (
    <Tooltip text="Estimated time left (updates as plan items finish)">
      <span className="pill time-left" tabIndex={0}>{timeLeftLabel(left)} left</span>
    </Tooltip>
  );
}

function TaskMenu({ task, running, onStop, onDiscard, onWindow }) {
  const menu = useMenuController();
  const inWindow = Boolean(currentTaskWindowId());
  const copy = task.isolation === "worktree";
  // The new window and discard take the page elsewhere, so the focus stays where it lands.
  const act = (fn, returnFocus = true) => () => {
    menu.close(returnFocus);
    fn();
  };
  const item = (tip, props, label) => (
    <Tooltip text={tip} side="left">
      <button type="button" role="menuitem" {...props}>{label}</button>
    </Tooltip>
  );
  return (
    <div className="menu-wrap" ref={menu.containerRef}>
      <button type="button" className="iconbtn" aria-label="More actions" aria-haspopup="menu" aria-expanded={menu.open}
        ref={menu.triggerRef} onClick={menu.toggle} onKeyDown={menu.onTriggerKeyDown}>⋯</button>
      {menu.open && (
        <div className={"menu" + (menu.up ? " up" : "")} role="menu" aria-label="Task actions" ref={menu.menuRef} onKeyDown={menu.onMenuKeyDown}>
          {!inWindow && item(`Open this task in its own window (${shortcutLabel(shortcutBinding("open-task-window"))})`, { onClick: act(onWindow, false) }, "Open in new window")}
          {running && item(
            "Stops the agent now. What it already changed is kept." + (copy ? " Its safe copy stays, so you can continue it later from the project page." : ""),
            { onClick: act(onStop) },
            "Stop task",
          )}
          {item(
            copy
              ? "Stops the task and deletes its safe copy with all its changes. Your project folder is not touched. Apply first to keep the changes."
              : "Stops the task and removes it from Ostley. Changes it already made in your folder stay.",
            { className: "danger", onClick: act(onDiscard, false) },
            "Discard task",
          )}
        </div>
      )}
    </div>
  );
}

function ApplyControls({ task, run }) {
  const confirm = useTaskApply(task, run);
  return (
    <>
      {run.canMerge && (
        <Tooltip text={confirm.tooltip}>
          <button type="button" className="primary apply-btn" disabled={confirm.busy} onClick={confirm.request}>{confirm.busy ? "Applying…" : "Apply to project"}</button>
        </Tooltip>
      )}
      {confirm.dialog}
      {run.mergeErr && !run.staleMerge && (
        <Tooltip text={run.mergeErr}><span className="apply-error error" tabIndex={0}>couldn't apply — hover for why</span></Tooltip>
      )}
    </>
  );
}

/** Where the task stands, its settings and its run controls. */
export function TaskHeader({ task, attention, run, actions, actionError, onFullEffort }) {
  const chat = task.chat;
  const ctx = useThrottled(chat.context, CONTEXT_MS);
  // The task's own verdict, as every other screen reads it: the checks here and the background
  // checker both report to it.
  const quality = useQuality(task.workspace);
  const status = taskStatusMark(task, { attention, quality });
  return (
    <header className="task-header">
      <div className="task-head-row">
        <TaskStatusMark mark={status} className="task-status" labelClassName="task-status-label" tip />
        <div className="task-title-block">
          <Tooltip text={task.prompt} focusable>
            <h1 className="task-title">{task.prompt}</h1>
          </Tooltip>
          <Tooltip text={task.cwd} focusable>
            <span className="muted task-folder">{folderLabel(task.cwd)}</span>
          </Tooltip>
        </div>
        <div className="task-chips row">
          {chat.session && <SessionChip id={chat.session} />}
          <Tooltip text={ACCESS_TIPS[task.perm] ?? ACCESS_TIPS.manual}>
            <span className={"pill access" + (task.perm === "auto" ? " full" : "")} tabIndex={0}>{task.perm === "auto" ? "Full access" : "Ask before changes"}</span>
          </Tooltip>
          <Tooltip text={task.isolation === "worktree" ? `${SAFE_COPY} ${task.branch ? `This task's copy is branch ${task.branch}.` : "This task's copy is being prepared."}` : IN_FOLDER}>
            <span className="pill copy" tabIndex={0}>{task.isolation === "worktree" ? "safe copy" : "directly in folder"}</span>
          </Tooltip>
          {EFFORTS.includes(chat.effort) && <EffortChip effort={chat.effort} idle={Boolean(chat.idle)} onFull={onFullEffort} />}
          {ctx && typeof ctx.pct === "number" && (
            <Tooltip text={CONTEXT_TIP}>
              <span className={"pill context" + (ctx.pct >= CONTEXT_WARN_PCT ? " warn" : "")} tabIndex={0}>
                context {Math.round(ctx.pct)}%{ctx.compactions ? ` · compacted ${ctx.compactions}×` : ""}
              </span>
            </Tooltip>
          )}
          {run.running && typeof task.startedAt === "number" && <TimeLeftPill startedAt={task.startedAt} progress={chat.work?.progress} />}
        </div>
        <div className="task-actions row">
          <ApplyControls task={task} run={run} />
          {actionError && <span className="error" role="alert">{actionError}</span>}
          <TaskMenu task={task} running={run.running} {...actions} />
        </div>
      </div>
      {run.staleMerge && <div className="vemra-alert is-failure stale-merge" role="alert">{run.mergeErr}</div>}
    </header>
  );
}
