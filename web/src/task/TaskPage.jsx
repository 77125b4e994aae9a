import { useCallback, useEffect, useState } from "react";
import { closeCurrentWindow, currentTaskWindowId, errorText } from "../bridge/index.js";
import { EmptyState } from "../shell/EmptyState.jsx";
import { useOstley } from "../shell/OstleyContext.jsx";
import { routeHash } from "../shell/routes.js";
import { taskAttention } from "../tasks/attention.js";
import { useEngine } from "../tasks/EngineProvider.jsx";
import { folderLabel } from "../tasks/projects.js";
import { STALE_MERGE } from "../tasks/taskCommands.js";
import { AttentionBanner, EndedBanners, RepoGate } from "./TaskBanners.jsx";
import { TakeOver } from "./TakeOver.jsx";
import { TaskHeader } from "./TaskHeader.jsx";
import { Transcript } from "./Transcript.jsx";
import { WorkPanel } from "./WorkPanel.jsx";
import "./task.css";

const ended = (task) => task.exitCode !== null && task.exitCode !== undefined;

/** Apply to project: the merge facts, fetched while the task can be applied, and the merge itself. */
function useApply(task, engine, onApplied) {
  const can = ended(task) && task.isolation === "worktree" && Boolean(task.branch) && task.merged?.branch !== task.branch;
  const [facts, setFacts] = useState(null);
  const [merging, setMerging] = useState(false);
  const [error, setError] = useState("");
  const [refetch, setRefetch] = useState(0);
  useEffect(() => {
    if (!can) return undefined;
    let live = true;
    engine.mergeInfo(task.id).then((info) => live && setFacts(info), () => live && setFacts(null));
    return () => {
      live = false;
    };
  }, [can, task.id, task.revision, refetch, engine]);
  const run = async () => {
    setMerging(true);
    setError("");
    try {
      await engine.merge(task, facts ?? undefined);
      onApplied();
    } catch (failure) {
      const text = errorText(failure);
      setError(text);
      if (text.includes(STALE_MERGE)) {
        setFacts(null);
        setRefetch((n) => n + 1);
      }
    } finally {
      setMerging(false);
    }
  };
  return { can, merging, run, error: error.includes(STALE_MERGE) ? STALE_MERGE : error, stale: error.includes(STALE_MERGE) };
}

function TaskView({ task }) {
  const engine = useEngine();
  const { go } = useOstley();
  const inWindow = Boolean(currentTaskWindowId());
  const [actionError, setActionError] = useState("");
  const attention = taskAttention(task);
  const running = !ended(task);
  const leave = useCallback(() => {
    if (!inWindow) go({ name: "home" });
  }, [go, inWindow]);
  const apply = useApply(task, engine, leave);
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
      {!inWindow && (
        <a className="project-link" href={routeHash({ name: "project", path: task.cwd })} title={"Back to " + folderLabel(task.cwd)}>
          ← {folderLabel(task.cwd)}
        </a>
      )}
      <TaskHeader task={task} attention={attention} running={running} apply={apply} actions={actions} actionError={actionError} />
      {task.repoGate ? <RepoGate task={task} engine={engine} /> : task.repoNote && <p className="vemra-alert repo-note" role="status">{task.repoNote}</p>}
      <EndedBanners task={task} attention={attention} onContinue={onContinue} />
      <AttentionBanner task={task} attention={attention} engine={engine} />
      <div className="task-split">
        <Transcript
          task={task}
          running={running}
          inlineCards={false}
          onSend={(text) => engine.sendFollow(task.id, text)}
          onApprove={(answer) => engine.approve(task.id, answer)}
          onAnswer={(id, choice, other) => engine.answer(task.id, id, choice, other)}
          onContinue={() => engine.continueTask(task.id)}
          takeOver={<TakeOver task={task} engine={engine} go={go} />}
        />
        <WorkPanel work={task.chat.work} touched={task.chat.touched} />
      </div>
    </div>
  );
}

function MissingTask() {
  const { go } = useOstley();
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
      <EmptyState cause="This task isn't running any more." next="It finished or Ostley restarted. Open it from your history to pick it up again.">
        <button type="button" onClick={() => go({ name: "history" })}>Open history</button>
        <button type="button" onClick={() => go({ name: "home" })}>Back to Home</button>
      </EmptyState>
    </div>
  );
}

/** The task route: one task of the engine's list. */
export function TaskPage({ id }) {
  const engine = useEngine();
  const task = engine.tasks.find((t) => t.id === id);
  const loading = Boolean(task?.shell);
  useEffect(() => {
    if (loading) engine.hydrate(id);
  }, [loading, id, engine]);
  if (!task && !engine.loaded) return <div className="surface"><p className="muted task-loading">Loading this task…</p></div>;
  if (!task) return <MissingTask />;
  if (loading) return <div className="surface"><p className="muted task-loading">Loading this task…</p></div>;
  return <TaskView key={id} task={task} />;
}
