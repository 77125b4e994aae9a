import { useCallback, useEffect, useState } from "react";
import { closeCurrentWindow, currentTaskWindowId, errorText } from "../bridge/index.js";
import { EmptyState } from "../shell/EmptyState.jsx";
import { useOstley } from "../shell/OstleyContext.jsx";
import { taskAttention } from "../tasks/attention.js";
import { useEngine } from "../tasks/EngineProvider.jsx";
import { BackToProjectLink } from "./BackToProjectLink.jsx";
import { AttentionBanner, EndedBanners, RepoGate } from "./TaskBanners.jsx";
import { TakeOver } from "./TakeOver.jsx";
import { PhaseBar } from "./PhaseBar.jsx";
import { StandardsRow } from "./StandardsRow.jsx";
import { TaskHeader } from "./TaskHeader.jsx";
import { Transcript } from "./Transcript.jsx";
import { useRunState } from "./useRunState.js";
import { useThrottled } from "./useThrottled.js";
import { WorkPanel } from "./WorkPanel.jsx";
import "./task.css";

// A busy agent changes the work panel with nearly every line: a few drawings a second are enough
// for its files and test runs, and each one spared is a repaint of the panel beside the log.
const PANEL_MS = 250;

function TaskView({ task }) {
  const engine = useEngine();
  const { go } = useOstley();
  const inWindow = Boolean(currentTaskWindowId());
  const [actionError, setActionError] = useState("");
  const attention = taskAttention(task);
  const leave = useCallback(() => {
    if (!inWindow) go({ name: "home" });
  }, [go, inWindow]);
  const run = useRunState(task, engine, { onApplied: leave });
  const panelChat = useThrottled(task.chat, PANEL_MS);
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
      <PhaseBar progress={task.chat.work?.progress} />
      {task.repoGate ? <RepoGate task={task} engine={engine} /> : task.repoNote && <p className="vemra-alert repo-note" role="status">{task.repoNote}</p>}
      <EndedBanners task={task} attention={attention} onContinue={onContinue} />
      <AttentionBanner task={task} attention={attention} engine={engine} />
      <StandardsRow standards={task.chat.work?.standards} />
      <div className="task-split">
        <Transcript
          task={task}
          running={run.running}
          inlineCards={false}
          onSend={(text, attachments) => engine.sendFollow(task.id, text, attachments)}
          onApprove={(answer) => engine.approve(task.id, answer)}
          onAnswer={(id, choice, other) => engine.answer(task.id, id, choice, other)}
          onContinue={() => engine.continueTask(task.id)}
          takeOver={<TakeOver task={task} engine={engine} go={go} />}
        />
        <WorkPanel work={panelChat.work} touched={panelChat.touched} />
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
  const { hydrate } = engine;
  useEffect(() => {
    if (loading) hydrate(id);
  }, [loading, id, hydrate]);
  if (!task && !engine.loaded) return <div className="surface"><p className="muted task-loading">Loading this task…</p></div>;
  if (!task) return <MissingTask />;
  if (loading) return <div className="surface"><p className="muted task-loading">Loading this task…</p></div>;
  return <TaskView key={id} task={task} />;
}
