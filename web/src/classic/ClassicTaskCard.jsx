// The classic task card: the task's head with its run controls, the repository gate, the Chat,
// Diff and Validation tabs, and the preview beside them.
import { lazy, memo, Suspense, useCallback, useEffect, useMemo, useState } from "react";
import { shortPath } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { relInFolders } from "../explore/folderRel.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { LinkHandlersContext } from "../render/useLinkRouting.js";
import { RepoGate } from "../task/TaskBanners.jsx";
import { Transcript } from "../task/Transcript.jsx";
import { taskEnded, useRunState } from "../task/useRunState.js";
import { useThrottled } from "../task/useThrottled.js";
import { useTaskApply } from "../task/useTaskApply.js";
import { ChecksTab } from "../taskpanel/ChecksTab.jsx";
import { PreviewTab } from "../taskpanel/PreviewTab.jsx";
import { useTaskChecks } from "../taskpanel/useTaskChecks.js";
import { useEngine, useTask } from "../tasks/EngineProvider.jsx";
import { taskStatusMark } from "../tasks/statusMark.js";
import { TaskStatusMark } from "../ui/TaskStatusMark.jsx";
import { taskPanelApi } from "../taskpanel/taskPanelApi.js";
import { diffBlocks, validationBadge } from "./classicView.js";
import { Plus } from "./Plus.jsx";

const FilePeek = lazy(() => import("../explore/FilePeek.jsx").then((m) => ({ default: m.FilePeek })));

const TABS = [["chat", "Chat"], ["diff", "Diff"], ["validation", "Validation"]];
// The tabs beside a busy log follow the task a few times a second, as the task page's panel does.
const PANEL_MS = 250;
const PANEL_TYPING_MS = 1000;

/** The classic Diff tab: the working tree's diff, one block per file with every line classed. */
export const ClassicDiffTab = memo(function ClassicDiffTab({ workspace, active, touched }) {
  const read = useRead(active && ["classic-diff", workspace, touched], () => taskPanelApi.diffText(workspace, touched), { hold: true });
  if (!active) return null;
  if (read.error && read.value === null) return <p className="error cd-error" role="alert">{read.error}</p>;
  if (read.value === null) return <p className="muted cd-loading">Loading diff…</p>;
  const blocks = diffBlocks(read.value);
  if (!String(read.value ?? "").trim()) return <p className="muted cd-empty">No changes in the working tree.</p>;
  return (
    <div className="classic-diff">
      {blocks.map((block, i) => (
        <section key={block.path + i} className="cd-file">
          <header className="cd-head"><span className="mono">{block.path}</span> <span className="cd-counts"><span className="add">+{block.adds}</span> <span className="del">−{block.dels}</span></span></header>
          <pre className="cd-lines">{block.lines.map((line, n) => <span key={n} className={"cd-line " + line.kind}>{line.text || " "}{"\n"}</span>)}</pre>
        </section>
      ))}
    </div>
  );
});

function ApplyButton({ task, run }) {
  const confirm = useTaskApply(task, run);
  return (
    <>
      {run.canMerge && (
        <Tooltip text={confirm.tooltip}>
          <button type="button" className="primary cc-apply" disabled={confirm.busy} onClick={confirm.request}>{confirm.busy ? "Applying…" : "⤵ Apply to project"}</button>
        </Tooltip>
      )}
      {confirm.dialog}
      {run.mergeErr && (
        <Tooltip text={run.mergeErr}><span className="error cc-apply-error" tabIndex={0}>couldn't apply — see tooltip</span></Tooltip>
      )}
    </>
  );
}

/**
 * The card of the task `id`, which it follows itself.
 * @param {{id: string, fullView: boolean, onFullView: (on: boolean) => void, onNew: () => void}} props
 */
export function ClassicTaskCard({ id, ...props }) {
  const task = useTask(id);
  const { hydrate } = useEngine();
  const loading = Boolean(task?.shell);
  useEffect(() => {
    if (loading) hydrate(id);
  }, [loading, id, hydrate]);
  if (!task || loading) return null;
  return <TaskCard task={task} {...props} />;
}

function TaskCard({ task, fullView, onFullView, onNew }) {
  const engine = useEngine();
  const [tab, setTab] = useState("chat");
  const [previewOpen, setPreviewOpen] = useState(true);
  const [peek, setPeek] = useState(null);
  const [browse, setBrowse] = useState(null);
  const following = useThrottled(task, PANEL_MS, PANEL_TYPING_MS);
  const panelTask = taskEnded(task) ? task : following;
  const taskChecks = useTaskChecks(panelTask);
  const run = useRunState(task, engine, { checked: taskChecks.val });
  const { workspace, cwd } = task;
  const handlers = useMemo(() => ({
    file: (path, line) => setPeek((was) => ({ rel: relInFolders(path, workspace, cwd), line: line ?? null, n: (was?.n ?? 0) + 1 })),
    preview: (url) => {
      setBrowse((was) => ({ url, n: Math.max(Date.now(), (was?.n ?? 0) + 1) }));
      setPreviewOpen(true);
    },
  }), [workspace, cwd]);
  const showProject = useCallback(() => {}, []);
  const copy = task.isolation === "worktree";
  const badge = validationBadge(run.val);
  const status = taskStatusMark(task);
  return (
    // The card is a task view, so the transcript's rules and the narrow task view's container hold in it.
    <div className="task-page classic-card">
      <div className={"cc-split" + (previewOpen ? " with-preview" : "")}>
      <div className="cc-main">
        <header className="cc-head">
          <div className="cc-head-top row">
            <TaskStatusMark mark={status} compact />
            <h2 className="cc-prompt" title={task.prompt}>{task.prompt}</h2>
            <Tooltip text={fullView ? "Exit full view" : "Full view (fill the window)"}>
              <button type="button" className="iconbtn cc-full" aria-label={fullView ? "Exit full view" : "Full view (fill the window)"} aria-pressed={fullView}
                onClick={() => onFullView(!fullView)}>{fullView ? "⤢" : "⛶"}</button>
            </Tooltip>
            <Tooltip text="Open a project or start a new task">
              <button type="button" className="cc-new" onClick={onNew}><Plus /> New</button>
            </Tooltip>
          </div>
          <div className="cc-head-meta row">
            <span className={"pill access" + (task.perm === "auto" ? " full" : "")}>{task.perm === "auto" ? "Full access" : "Ask before changes"}</span>
            {copy ? (
              <Tooltip text={task.workspace}><span className="pill cc-branch" tabIndex={0}>⎇ {task.branch || "safe copy"}</span></Tooltip>
            ) : <span className="pill cc-branch">directly in folder</span>}
            <Tooltip text={task.cwd}><span className="muted cc-folder" tabIndex={0}>{shortPath(task.cwd)}</span></Tooltip>
            <span className="cc-actions row">
              {run.running ? (
                <button type="button" className="cc-end" onClick={() => engine.cancel(task.id)}>End session</button>
              ) : (
                <>
                  <span className={"cc-badge " + badge.kind}>{badge.text}</span>
                  <ApplyButton task={task} run={run} />
                </>
              )}
            </span>
          </div>
        </header>
        {task.repoGate && <RepoGate task={task} engine={engine} />}
        {peek && (
          <Suspense fallback={<div className="file-peek" aria-busy="true" />}>
            <FilePeek root={task.workspace || task.cwd} peek={peek} onClose={() => setPeek(null)} />
          </Suspense>
        )}
        <div className="cc-tabs row" role="tablist" aria-label="Task">
          {TABS.map(([id, label]) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} className={"cc-tab" + (tab === id ? " on" : "")} onClick={() => setTab(id)}>{label}</button>
          ))}
        </div>
        <div className="cc-body" role="tabpanel">
          {tab === "chat" && (
            <LinkHandlersContext.Provider value={handlers}>
              <Transcript task={task} running={run.running}
                onSend={(text, attachments) => engine.sendFollow(task.id, text, attachments)}
                onApprove={(answer) => engine.approve(task.id, answer)}
                onAnswer={(id, choice, other) => engine.answer(task.id, id, choice, other)}
                onContinue={() => engine.continueTask(task.id)} />
            </LinkHandlersContext.Provider>
          )}
          <ClassicDiffTab workspace={panelTask.workspace} active={tab === "diff"} touched={panelTask.chat?.touched ?? []} />
          {tab === "validation" && <ChecksTab task={panelTask} checks={taskChecks} />}
        </div>
      </div>
      {previewOpen ? (
        <aside className="cc-preview" aria-label="Preview">
          <div className="cc-preview-head row">
            <span>Preview</span>
            <Tooltip text="Collapse preview">
              <button type="button" className="iconbtn" aria-label="Collapse preview" onClick={() => setPreviewOpen(false)}>⟩</button>
            </Tooltip>
          </div>
          <PreviewTab task={panelTask} active refresh={run.previewRefresh} browse={browse} onShowProject={showProject} />
        </aside>
      ) : (
        <Tooltip text="Show preview">
          <button type="button" className="cc-preview-strip" onClick={() => setPreviewOpen(true)}>⟨ Preview</button>
        </Tooltip>
      )}
      </div>
    </div>
  );
}
