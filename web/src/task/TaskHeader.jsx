import { useState } from "react";
import { currentTaskWindowId } from "../bridge/index.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { useMenuController } from "../primitives/useMenuController.js";
import { attentionLabel, taskDot } from "../tasks/attention.js";
import { isUuid } from "../tasks/chat.js";
import { sessionLabel } from "../tasks/taskStream.js";
import { folderLabel } from "../tasks/projects.js";

const ACCESS_TIPS = {
  manual: "Ask before changes: the agent asks you before it edits files or runs commands.",
  auto: "Full access: the agent edits files and runs commands without asking you first.",
};
const SAFE_COPY = "A safe copy is a private copy of your project on its own git branch. The task changes the copy, not your folder, until you apply its changes.";
const IN_FOLDER = "The task edits your project folder itself. There is no safe copy, so there is nothing to apply.";

function SessionChip({ id }) {
  const [note, setNote] = useState("");
  const copy = async () => {
    let ok = false;
    try {
      await navigator.clipboard.writeText(id);
      ok = true;
    } catch {
      ok = false;
    }
    setNote(ok ? "Session id copied" : "Copy failed");
    setTimeout(() => setNote(""), 1800);
  };
  return (
    <Tooltip text={`Session id for support: ${id}\nClick to copy the full id`}>
      <button type="button" className="pill session-chip" onClick={copy}>{note || `Session ${sessionLabel(id)} ⧉`}</button>
    </Tooltip>
  );
}

function TaskMenu({ task, running, onStop, onDiscard, onWindow }) {
  const menu = useMenuController();
  const inWindow = Boolean(currentTaskWindowId());
  const copy = task.isolation === "worktree";
  const act = (fn, returnFocus = true) => () => {
    menu.close(returnFocus);
    fn();
  };
  return (
    <div className="menu-wrap" ref={menu.containerRef}>
      <button type="button" className="iconbtn" aria-label="More actions" aria-haspopup="menu" aria-expanded={menu.open}
        ref={menu.triggerRef} onClick={menu.toggle} onKeyDown={menu.onTriggerKeyDown}>⋯</button>
      {menu.open && (
        <div className="menu" role="menu" aria-label="Task actions" ref={menu.menuRef} onKeyDown={menu.onMenuKeyDown}>
          {!inWindow && (
            <button type="button" role="menuitem" title="Open this task in its own window" onClick={act(onWindow, false)}>Open in new window</button>
          )}
          {running && (
            <button type="button" role="menuitem" onClick={act(onStop)}
              title={"Stops the agent now. What it already changed is kept." + (copy ? " Its safe copy stays, so you can continue it later from the project page." : "")}>
              Stop task
            </button>
          )}
          <button type="button" role="menuitem" className="danger" onClick={act(onDiscard, false)}
            title={copy ? "Stops the task and deletes its safe copy with all its changes. Your project folder is not touched. Apply first to keep the changes." : "Stops the task and removes it from Ostley. Changes it already made in your folder stay."}>
            Discard task
          </button>
        </div>
      )}
    </div>
  );
}

/** Where the task stands, its settings and its run controls. */
export function TaskHeader({ task, attention, running, apply, actions, actionError }) {
  const chat = task.chat;
  const session = task.session || chat.session;
  const ctx = chat.context;
  return (
    <header className="task-header">
      <div className="task-status">
        <span className={"dot " + taskDot(task)} aria-hidden="true" />
        <span className="task-status-label">{attentionLabel(attention)}</span>
      </div>
      <div className="task-title-block">
        <h1 className="task-title" title={task.prompt}>{task.prompt}</h1>
        <span className="muted task-folder" title={task.cwd}>{folderLabel(task.cwd)}</span>
      </div>
      <div className="task-chips row">
        {session && isUuid(session) && <SessionChip id={session} />}
        <Tooltip text={ACCESS_TIPS[task.perm] ?? ACCESS_TIPS.manual}>
          <span className={"pill access" + (task.perm === "auto" ? " full" : "")} tabIndex={0}>{task.perm === "auto" ? "Full access" : "Ask before changes"}</span>
        </Tooltip>
        <Tooltip text={task.isolation === "worktree" ? `${SAFE_COPY} ${task.branch ? `This task's copy is branch ${task.branch}.` : "This task's copy is being prepared."}` : IN_FOLDER}>
          <span className="pill copy" tabIndex={0}>{task.isolation === "worktree" ? "safe copy" : "directly in folder"}</span>
        </Tooltip>
        {["light", "medium", "full"].includes(chat.effort) && <span className="pill effort">Effort: {chat.effort}</span>}
        {ctx && (
          <span className={"pill context" + (ctx.pct >= 75 ? " warn" : "")} title="How much of the model's context window this conversation uses. Vemra trims old tool output and summarises older turns on its own as it fills up; no action is needed.">
            context {Math.round(ctx.pct)}%{ctx.compactions ? ` · compacted ${ctx.compactions}×` : ""}
          </span>
        )}
      </div>
      <div className="task-actions row">
        {apply.can && (
          <Tooltip text={`Copies this task's changes from its safe copy${task.branch ? ` (branch ${task.branch})` : ""} into your project folder ${folderLabel(task.cwd)}, then removes the safe copy.`}>
            <button type="button" className="primary apply-btn" disabled={apply.merging} onClick={apply.run}>{apply.merging ? "Applying…" : "Apply to project"}</button>
          </Tooltip>
        )}
        {apply.error && !apply.stale && (
          <Tooltip text={apply.error}><span className="apply-error error" tabIndex={0}>couldn't apply — hover for why</span></Tooltip>
        )}
        {actionError && <span className="error" role="alert">{actionError}</span>}
        <TaskMenu task={task} running={running} {...actions} />
      </div>
      {apply.stale && <div className="vemra-alert is-failure" role="alert">{apply.error}</div>}
    </header>
  );
}
