import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from "react";
import { closeCurrentWindow, currentTaskWindowId, errorText } from "../bridge/index.js";
import { EmptyState } from "../ui/EmptyState.jsx";
import { useNavigation } from "../shell/OstleyContext.jsx";
import { taskAttention } from "../tasks/attention.js";
import { useEngine, useTask, useTasksLoaded } from "../tasks/EngineProvider.jsx";
import { BackToProjectLink } from "./BackToProjectLink.jsx";
import { AttentionBanner, EndedBanners, RepoGate } from "./TaskBanners.jsx";
import { TakeOver } from "./TakeOver.jsx";
import { PhaseBar } from "./PhaseBar.jsx";
import { taskStatusMark } from "../tasks/statusMark.js";
import { StandardsRow } from "./StandardsRow.jsx";
import { TaskHeader } from "./TaskHeader.jsx";
import { Transcript } from "./Transcript.jsx";
import { taskEnded, useRunState } from "./useRunState.js";
import { useThrottled } from "./useThrottled.js";
import { ChecksTab } from "../taskpanel/ChecksTab.jsx";
import { useTaskChecks } from "../taskpanel/useTaskChecks.js";
import { SidePanel } from "../taskpanel/SidePanel.jsx";
import { PreviewTab, usePreviewLinks } from "../taskpanel/PreviewTab.jsx";
import { LinkHandlersContext } from "../render/useLinkRouting.js";
import { firstTab } from "../taskpanel/tabs.js";
import { relInFolders } from "../explore/folderRel.js";
import { BackgroundWork } from "../flows/BackgroundWork.jsx";
import "./task.css";

// The file peek brings the viewer with it, fetched the first time a file link is followed.
const FilePeek = lazy(() => import("../explore/FilePeek.jsx").then((m) => ({ default: m.FilePeek })));

// A busy agent changes the side panel with nearly every line: a few drawings a second are enough
// for its board and its files, and each one spared is a repaint of the panel beside the log; while
// the user types, one a second.
const PANEL_MS = 250;
const PANEL_TYPING_MS = 1000;

/**
 * The side panel's tab and open state: from the route's tab (then open), else the default, closed;
 * a route that names another tab opens that one.
 */
function usePanelState(routeTab, running) {
  const [state, setState] = useState(() => ({ tab: firstTab(routeTab, running), open: Boolean(routeTab), routeTab }));
  let shown = state;
  if (routeTab !== state.routeTab) {
    shown = routeTab ? { tab: routeTab, open: true, routeTab } : { ...state, routeTab };
    setState(shown);
  }
  const select = useCallback((tab) => setState((was) => ({ ...was, tab, open: true, peek: null })), []);
  const hide = useCallback(() => setState((was) => ({ ...was, open: false, peek: null })), []);
  // A file link opens the file peek at the top of the panel, over the tab that was there.
  const peekFile = useCallback((rel, line) => setState((was) => ({ ...was, open: true, peek: { rel, line, n: (was.peek?.n ?? 0) + 1 } })), []);
  // A finding's place opens its file in the Changes tab, at its line.
  const openInChanges = useCallback((path, line) => setState((was) => ({
    ...was, tab: "changes", open: true, peek: null, focus: { path, line: line ?? undefined, stamp: (was.focus?.stamp ?? 0) + 1 },
  })), []);
  const closePeek = useCallback(() => setState((was) => ({ ...was, peek: null })), []);
  return { tab: shown.tab, open: shown.open, peek: shown.peek ?? null, focus: shown.focus ?? null, select, hide, peekFile, closePeek, openInChanges };
}

function TaskView({ task, routeTab }) {
  const engine = useEngine();
  const { go } = useNavigation();
  const inWindow = Boolean(currentTaskWindowId());
  const [actionError, setActionError] = useState("");
  const attention = taskAttention(task);
  const leave = useCallback(() => {
    if (!inWindow) go({ name: "home" });
  }, [go, inWindow]);
  // While the agent runs, the panel draws from a copy of the task that follows it a few times a
  // second; once it has stopped, from the task itself, so that no verdict of the Checks tab is weighed
  // against a conversation a few lines behind the exit.
  const following = useThrottled(task, PANEL_MS, PANEL_TYPING_MS);
  const panelTask = taskEnded(task) ? task : following;
  // The checks are held here, so that the head draws the verdict the Checks tab draws.
  const taskChecks = useTaskChecks(panelTask);
  const run = useRunState(task, engine, { onApplied: leave, checked: taskChecks.val });
  const panel = usePanelState(routeTab, run.running);
  const links = usePreviewLinks(panel.select);
  const { peekFile } = panel;
  const { workspace, cwd } = task;
  const handlers = useMemo(
    () => ({ ...links.handlers, file: (path, line) => peekFile(relInFolders(path, workspace, cwd), line ?? null) }),
    [links.handlers, peekFile, workspace, cwd],
  );
  const { sendFollow } = engine;
  const ask = useCallback((text) => sendFollow(task.id, text), [sendFollow, task.id]);
  const showProject = useCallback(() => panel.select("explore"), [panel.select]);
  const previewActive = panel.open && panel.tab === "preview";
  const preview = useMemo(
    () => <PreviewTab task={panelTask} active={previewActive} refresh={run.previewRefresh} browse={links.browse} onShowProject={showProject} />,
    [panelTask, previewActive, run.previewRefresh, links.browse, showProject],
  );
  const { openInChanges } = panel;
  const checksActive = panel.open && panel.tab === "checks";
  const checks = useMemo(() => <ChecksTab task={panelTask} checks={taskChecks} onOpenFile={openInChanges} onAsk={ask} active={checksActive} />,
    [panelTask, taskChecks, openInChanges, ask, checksActive]);
  const actions = {
    onStop: () => engine.cancel(task.id),
    onWindow: () => engine.openWindow(task.id),
    onDiscard: async () => {
      setActionError("");
      try {
        await engine.discard(task);
        leave();
      } catch (failure) {
        setActionError("Couldn't discard: " + errorText(failure));
      }
    },
  };
  const onContinue = () => engine.continueStopped(task);
  return (
    <div className="task-page">
      {!inWindow && <BackToProjectLink folder={task.cwd} />}
      <TaskHeader task={task} attention={attention} run={run} actions={actions} actionError={actionError} onFullEffort={() => engine.useFull(task.id)} />
      <PhaseBar progress={task.chat.work?.progress} verification={taskStatusMark(task, { attention }).verification} />
      {task.repoGate ? <RepoGate task={task} engine={engine} /> : task.repoNote && <p className="vemra-alert repo-note" role="status">{task.repoNote}</p>}
      <EndedBanners task={task} attention={attention} onContinue={onContinue} />
      <AttentionBanner task={task} attention={attention} engine={engine} />
      <StandardsRow standards={task.chat.work?.standards} />
      <div className={"task-split" + (panel.open ? " inspecting" : "")}>
        <LinkHandlersContext.Provider value={handlers}>
          <Transcript
            task={task}
            running={run.running}
            inlineCards={false}
            onSend={(text, attachments) => engine.sendFollow(task.id, text, attachments)}
            onApprove={(answer) => engine.approve(task.id, answer)}
            onAnswer={(id, choice, other) => engine.answer(task.id, id, choice, other)}
            onContinue={() => engine.continueTask(task.id)}
            takeOver={<TakeOver task={task} engine={engine} go={go} />}
            aboveComposer={<BackgroundWork key={task.cwd} cwd={task.cwd} taskId={task.id} />}
          />
        </LinkHandlersContext.Provider>
        <SidePanel task={panelTask} running={run.running} tab={panel.tab} open={panel.open} onTab={panel.select} onHide={panel.hide}
          onAsk={ask} preview={preview} checks={checks} focus={panel.focus}
          peek={panel.peek && (
            <Suspense fallback={<div className="file-peek" aria-busy="true" />}>
              <FilePeek root={task.workspace || task.cwd} peek={panel.peek} onClose={panel.closePeek} />
            </Suspense>
          )} />
      </div>
    </div>
  );
}

function MissingTask() {
  const { go } = useNavigation();
  if (currentTaskWindowId()) {
    return (
      <div className="surface">
        <EmptyState cause="This task is no longer here." next="It was merged or discarded in another window.">
          <button type="button" onClick={() => closeCurrentWindow().catch(() => {})}>Close window</button>
        </EmptyState>
      </div>
    );
  }
  return (
    <div className="surface">
      <EmptyState cause="This task isn't running any more." next="It finished or Ostley restarted. History keeps its conversation, and it can be continued from there.">
        <button type="button" className="primary" onClick={() => go({ name: "history" })}>Open history</button>
        <button type="button" onClick={() => go({ name: "home" })}>Back to Home</button>
      </EmptyState>
    </div>
  );
}

/** The task route: one task of the engine's list. */
export function TaskPage({ id, tab }) {
  const { hydrate } = useEngine();
  const task = useTask(id);
  const loaded = useTasksLoaded();
  const loading = Boolean(task?.shell);
  useEffect(() => {
    if (loading) hydrate(id);
  }, [loading, id, hydrate]);
  if (!task && !loaded) return <div className="surface"><p className="muted task-loading">Loading this task…</p></div>;
  if (!task) return <MissingTask />;
  if (loading) return <div className="surface"><p className="muted task-loading">Loading this task…</p></div>;
  return <TaskView key={id} task={task} routeTab={tab} />;
}
