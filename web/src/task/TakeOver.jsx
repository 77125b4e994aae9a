import { useState } from "react";
import { currentTaskWindowId, errorText, openTaskWindow } from "../bridge/index.js";
import { useTaskList } from "../tasks/EngineProvider.jsx";
import { taskApi } from "./taskApi.js";

/** Another live task of this window's list that holds the same agent session, if any. */
export function liveTaskForSession(tasks, session, exceptId) {
  if (!session) return null;
  return tasks.find((t) => t.id !== exceptId && (t.exitCode === null || t.exitCode === undefined) && (t.session === session || t.chat?.session === session)) ?? null;
}

/** The actions of a session that is open in another window: open that one, or take it over here. */
export function TakeOver({ task, engine, go }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const session = task.session || task.chat.session;
  const otherId = useTaskList((tasks) => liveTaskForSession(tasks, session, task.id)?.id ?? null);
  const other = otherId && { id: otherId };
  const open = () => {
    if (currentTaskWindowId()) openTaskWindow(other.id).catch(() => {});
    else go({ name: "task", id: other.id });
  };
  const takeOver = async () => {
    setBusy(true);
    setError("");
    try {
      if (other) await engine.cancel(other.id);
      if (session) await taskApi.takeOverSession(session);
      await engine.continueStopped(task);
    } catch (failure) {
      setError("Couldn't continue here: " + errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="row take-over">
      {other && <button type="button" onClick={open}>Open it</button>}
      <button type="button" disabled={busy} aria-busy={busy} onClick={takeOver}>Continue here instead</button>
      {error && <p className="error" role="alert">{error}</p>}
    </div>
  );
}
