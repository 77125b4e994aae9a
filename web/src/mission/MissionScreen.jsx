// Mission Control: every live task of every project as one grid of tiles, what needs the user first.
import { useCallback, useEffect, useRef, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { useNavigation } from "../shell/OstleyContext.jsx";
import { runningSummary, taskSummaries } from "../sidebar/taskSummaries.js";
import { qualityRows } from "../tasks/checksStore.js";
import { useTaskList } from "../tasks/EngineProvider.jsx";
import { EmptyState } from "../ui/EmptyState.jsx";
import { missionApi } from "./missionApi.js";
import { MissionTile } from "./MissionTile.jsx";
import { PeriodSummary } from "./PeriodSummary.jsx";
import "./mission.css";

/**
 * What the screen itself draws from the tasks, as texts, so that it draws again only when the tiles'
 * order, the summary or the workspaces change, not with every line of a busy agent.
 */
function screenFacts(tasks) {
  const rows = taskSummaries(tasks);
  const workspaces = new Map();
  for (const task of tasks) if (task.workspace && !workspaces.has(task.workspace)) workspaces.set(task.workspace, task.id);
  return {
    ids: rows.map((r) => r.id).join("\n"),
    summary: runningSummary(rows),
    yourTurn: rows.find((r) => r.attention.kind === "your-turn")?.id ?? "",
    workspaces: JSON.stringify([...workspaces]),
  };
}

/** Reads the quality ledger of each workspace that has no report in the window yet, all at once. */
function useQualityReports(workspaces, store = qualityRows, read = missionApi.quality) {
  useRead(workspaces, (wanted) =>
    Promise.all(
      JSON.parse(workspaces)
        .filter(([workspace]) => !store.getQuality(workspace))
        .map(([workspace, taskId]) => read(workspace, taskId).then((report) => wanted() && store.setQuality(workspace, report), () => {})),
    ));
}

const typingElsewhere = () => {
  const focused = document.activeElement;
  return focused && focused !== document.body && focused.matches("input, textarea, select, [contenteditable='true']");
};

export function MissionScreen() {
  const { go, newTask, setNewProjectOpen } = useNavigation();
  const facts = useTaskList(screenFacts);
  const [periodOpen, setPeriodOpen] = useState(false);
  const grid = useRef(null);
  useQualityReports(facts.workspaces);

  // The first task whose turn it is takes the focus in its reply field, unless the user is already
  // typing somewhere.
  useEffect(() => {
    if (!facts.yourTurn || typingElsewhere()) return;
    grid.current?.querySelector(`.mc-tile[data-id="${facts.yourTurn}"] .mc-reply-input`)?.focus();
  }, [facts.yourTurn]);

  const navigate = useCallback((route) => go(route), [go]);
  const ids = facts.ids ? facts.ids.split("\n") : [];
  return (
    <div className="mission">
      <header className="mc-bar">
        <h1>Mission Control</h1>
        <span className="mc-summary" role="status">{facts.summary}</span>
        <button type="button" className={"mini" + (periodOpen ? " active" : "")} aria-expanded={periodOpen} onClick={() => setPeriodOpen(!periodOpen)}>
          {periodOpen ? "Hide Period Summary" : "Period Summary"}
        </button>
        <span className="mc-hint muted">Every task in every project · ⧉ pops one out into its own window</span>
      </header>
      {periodOpen && (
        <div className="mc-summary-section">
          <PeriodSummary />
        </div>
      )}
      {ids.length === 0 ? (
        <div className="mc-empty">
          <EmptyState first="No tasks yet" next="Start a few — each one runs in parallel and shows up here."
            action={{ label: "+ New task", onClick: () => newTask?.() }}>
            <button type="button" className="secondary" onClick={() => setNewProjectOpen?.(true)}>+ New Project</button>
          </EmptyState>
        </div>
      ) : (
        <div className="mc-grid" ref={grid}>
          {ids.map((id) => <MissionTile key={id} id={id} go={navigate} />)}
        </div>
      )}
    </div>
  );
}
