// The classic layout's list of the agent's own sessions, by day, with the throwaway runs (benchmarks,
// probes, window tests) hidden unless asked for and cleared to the system's bin in one go.
import { useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { NextStepHint } from "../account/GettingStartedGuide.jsx";
import { platformWords } from "../account/platformWords.js";
import { formatCost, timeAgo } from "../history/historyView.js";
import { sessionFolder, folderLabel } from "../tasks/projects.js";
import { ConfirmDialog } from "../ui/ConfirmDialog.jsx";
import { classicApi } from "./classicApi.js";
import { buildSessionDays, plural, sessionTitle } from "./classicView.js";

function SessionRow({ session, onOpen }) {
  const title = sessionTitle(session);
  const folder = sessionFolder(session);
  const status = session.status || "unknown";
  return (
    <li>
      <button type="button" className="sess-row" aria-label={"Open session: " + title} title={title + "\n" + folder} onClick={() => onOpen(session)}>
        <span className="sess-main">
          <span className="sess-title">{title}</span>
          <span className="sess-sub muted">{folderLabel(folder)} · {session.model || "unknown model"} · {session.messages ?? 0} msgs</span>
        </span>
        <span className="sess-cost" title="Gateway-reported spend">{formatCost(session.cost)}</span>
        <span className={"sess-status " + status}>{status}</span>
        <span className="sess-when muted">{timeAgo(session.updated)}</span>
        <span className="sess-open">Open ›</span>
      </button>
    </li>
  );
}

/** `onOpen(session)` hands the session to the task board to resume. */
export function ClassicSessionsList({ onOpen }) {
  const [round, setRound] = useState(0);
  const read = useRead(["agent-sessions", round], () => classicApi.agentSessions(), { fallback: null, hold: true });
  const [filter, setFilter] = useState("");
  const [showThrowaway, setShowThrowaway] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [clearError, setClearError] = useState("");
  const sessions = read.value;
  const view = buildSessionDays(sessions ?? [], filter, showThrowaway);
  const throwaway = view.throwawayIds.length;

  const clear = async () => {
    setConfirming(false);
    if (!throwaway || clearing) return;
    setClearing(true);
    setClearError("");
    try {
      await classicApi.deleteAgentSessions(view.throwawayIds);
    } catch (failure) {
      setClearError(errorText(failure));
    }
    setRound((n) => n + 1);
    setClearing(false);
  };

  if (read.error) return <div className="classic-sessions"><p className="error" role="alert">{read.error}</p></div>;
  if (clearError) return <div className="classic-sessions"><p className="error" role="alert">{clearError}</p></div>;
  if (sessions === null) return <div className="classic-sessions"><p className="muted" role="status">Loading your sessions…</p></div>;
  if (!sessions.length) {
    return (
      <div className="classic-sessions">
        <p className="sess-empty">No past sessions yet — run a task and it'll show up here.</p>
        <NextStepHint />
      </div>
    );
  }
  const n = throwaway;
  return (
    <div className="classic-sessions">
      <div className="sess-toolbar row">
        <input type="search" className="sess-filter" aria-label="Filter sessions" placeholder="Filter by summary, project or model…"
          value={filter} onChange={(e) => setFilter(e.target.value)} />
        <span className="sess-count muted">{view.shown} of {view.total}</span>
        {n > 0 && (
          <>
            <button type="button" className="linkbtn sess-throwaway" title="Runs in temp dirs (benchmarks, probes, e2e)" onClick={() => setShowThrowaway((on) => !on)}>
              {showThrowaway ? "Hide throwaway" : `Show ${n} throwaway`}
            </button>
            <button type="button" className="danger sess-clear" disabled={clearing} title="Move these throwaway session files to the Trash (you can put them back)"
              onClick={() => setConfirming(true)}>
              {clearing ? "Clearing…" : `Clear ${n}`}
            </button>
          </>
        )}
      </div>
      {view.days.length === 0 && <p className="sess-none">No sessions match “{filter}”.</p>}
      {view.days.map((day) => (
        <section key={day.key} className="sess-day" aria-label={day.label}>
          <h3 className="sess-day-head"><span>{day.label}</span> <span className="muted">{plural(day.sessions.length, "session")}</span></h3>
          <ul className="sess-rows">
            {day.sessions.map((s) => <SessionRow key={s.id} session={s} onOpen={onOpen} />)}
          </ul>
        </section>
      ))}
      {confirming && (
        <ConfirmDialog
          title={`Move ${n} throwaway session${n > 1 ? "s" : ""} to the Trash?`}
          confirmLabel="Move to Trash"
          body={`Runs in temp folders, benchmarks and probes. Their files move to ${platformWords().bin ?? "the Trash"} — you can put them back from there.`}
          onCancel={() => setConfirming(false)}
          onConfirm={clear}
        />
      )}
    </div>
  );
}
