// The project page: one registered project as a whole — starting a task in it, its sessions, its
// setup, and folded under More its banner, the safe copies waiting to be applied, the tasks side by
// side, the workspace map and the flow runs.
import { useCallback, useRef, useState } from "react";
import { errorText, shortPath } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { bannerSlot } from "../shell/bannerSlot.js";
import { EmptyState } from "../ui/EmptyState.jsx";
import { TaskStatusLabel, TaskStatusMark } from "../ui/TaskStatusMark.jsx";
import { groupStatusMark } from "../tasks/statusMark.js";
import { useNavigation, usePrefs, useProjects } from "../shell/OstleyContext.jsx";
import { shortcutBinding } from "../shell/shortcuts.js";
import { shortcutLabel } from "../sidebar/Sidebar.jsx";
import { TaskTiles, useTilesPrefs } from "../tiles/TaskTiles.jsx";
import { useEngine, useTaskList } from "../tasks/EngineProvider.jsx";
import { homeRelativeWhen, projectMovedEntry, projectRecentEmptyCause, projectRecentItems } from "../home/homeRecent.js";
import { ensureProject, isInsideFolder } from "../tasks/projects.js";
import { projectPanels } from "./panels.js";
import { projectApi } from "./projectApi.js";
import "./actionPanels.js";
import { ProjectSetupDialog } from "./ProjectSetupDialog.jsx";
import { SafeCopiesPanel } from "./SafeCopiesPanel.jsx";
import "./project.css";

const PAGE_ROWS = 20;
const FLOW_POLL_MS = 2000;

function Slot({ name, ...props }) {
  const Panel = projectPanels[name];
  return Panel ? <Panel {...props} /> : null;
}

export function ProjectSessions({ folder }) {
  const { go } = useNavigation();
  const { prefs } = usePrefs();
  const { history } = useProjects();
  const [shown, setShown] = useState(PAGE_ROWS);
  const rows = useTaskList((tasks) => projectRecentItems(folder, tasks, history ?? [], prefs ?? {}));
  const empty = useTaskList((tasks) => (rows.length ? null : projectRecentEmptyCause(folder, tasks, history, prefs ?? {})));
  const loading = history === null || history === undefined;
  const now = Date.now();
  let body;
  if (!rows.length && loading) body = <p className="muted">Loading sessions…</p>;
  else if (!rows.length) {
    const moved = projectMovedEntry(folder, history, prefs ?? {});
    if (moved) {
      body = <EmptyState cause="folder-missing" subject="sessions" action={{ label: "Choose folder…", onClick: () => go({ name: "history" }) }} />;
    } else if (empty?.cause === "hidden") {
      body = <EmptyState cause="hidden" subject="sessions" count={empty.count} action={{ label: "Show in History", onClick: () => go({ name: "history" }) }} />;
    } else {
      body = <EmptyState cause="first-use" subject="sessions" first="Nothing has run in this project yet." next="Start one with New task above." />;
    }
  } else {
    body = (
      <>
        <ul className="psess-rows">
          {rows.slice(0, shown).map((r) => {
            const mark = r.mark ?? groupStatusMark(r.status);
            return (
            <li key={r.key}>
              <button type="button" className="psess-row" title={r.title}
                onClick={() => go(r.kind === "live" ? { name: "task", id: r.id } : { name: "transcript", source: r.source, id: r.id })}>
                <TaskStatusMark mark={mark} compact />
                <span className="psess-title">{r.title}</span>
                <TaskStatusLabel mark={mark} className="psess-status muted" />
                <span className="psess-when muted">{homeRelativeWhen(r.when, now, r.status === "running" || r.status === "needs-you")}</span>
              </button>
            </li>
            );
          })}
        </ul>
        {rows.length > shown && <button type="button" className="linkbtn psess-more" onClick={() => setShown(shown + PAGE_ROWS)}>Show older</button>}
      </>
    );
  }
  return (
    <section className="psess" aria-label="Sessions">
      <h2 className="pp-h2">Sessions</h2>
      {body}
    </section>
  );
}

const NO_FLOWS = [];
const useFlowIds = (folder, on) => useRead(on && folder, () => projectApi.flowIds(folder), { fallback: NO_FLOWS, every: FLOW_POLL_MS }).value;

function BannerSlot() {
  const held = useRef(null);
  const ref = useCallback((element) => {
    if (element) bannerSlot.set(element);
    else bannerSlot.clear(held.current);
    held.current = element;
  }, []);
  return <div className="pp-banner" ref={ref} />;
}

export function ProjectMoreSection({ folder }) {
  const { go } = useNavigation();
  const { prefs, setPrefs } = usePrefs();
  const { project, history } = useProjects();
  const engine = useEngine();
  // Folded unless the project has nothing recent to show, decided once, when the history is in.
  const [fold, setFold] = useState({ decided: false, open: false });
  const loaded = history !== null && history !== undefined;
  let open = fold.open;
  if (loaded && !fold.decided) {
    open = projectRecentItems(folder, engine.getTasks(), history, prefs ?? {}).length === 0;
    setFold({ decided: true, open });
  }
  const setOpen = (next) => setFold((was) => ({ ...was, decided: true, open: typeof next === "function" ? next(was.open) : next }));
  const [tiles, setTiles] = useTilesPrefs(folder);
  const flows = useFlowIds(folder, open);
  const tasks = useTaskList((all) => all.filter((t) => isInsideFolder(t.cwd, folder)));
  const active = project.active === folder;
  const resume = (copy) => {
    const id = engine.resumeWorktree(copy, folder, prefs?.perm === "manual" ? "manual" : "auto");
    if (id) go({ name: "task", id });
  };
  return (
    <details className="pp-more" open={open} data-decided={fold.decided ? "" : undefined} onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>More — project analysis, safe copies, tiles, workspace and flow runs</summary>
      <div className="pp-more-body">
        {active && <BannerSlot />}
        {active && project.info?.analysis && (
          <Tooltip text="Prepend a project-orientation brief to the agent's first prompt">
            <label className="orient-toggle row">
              <input type="checkbox" checked={prefs?.orient !== false} onChange={(e) => setPrefs({ orient: e.target.checked })} /> Orient the agent with this analysis
            </label>
          </Tooltip>
        )}
        <SafeCopiesPanel repo={folder} branch={active ? project.info?.analysis?.git?.branch : null} onResume={resume} />
        {tasks.length > 0 && (
          <section className="pp-tasks" aria-label="Tasks side by side">
            <h2 className="pp-h2">Tasks side by side</h2>
            <TaskTiles tasks={tasks} prefs={tiles} onPrefs={setTiles} onOpen={(t) => go({ name: "task", id: t.id })} />
          </section>
        )}
        <Slot name="workspaceMap" folder={folder} />
        {flows.length > 0 && (
          <section className="pp-section flow-runs" aria-label="Flow runs">
            <h2 className="pp-h2">Flow runs</h2>
            <div className="row">
              {flows.map((id) => <button key={id} type="button" className="mini" onClick={() => go({ name: "flow", path: folder, id })}>{id}</button>)}
            </div>
          </section>
        )}
      </div>
    </details>
  );
}

export function ProjectPage({ folder }) {
  const { go, newTask } = useNavigation();
  const { prefs } = usePrefs();
  const { project } = useProjects();
  const [setup, setSetup] = useState(null);
  const [setupError, setSetupError] = useState("");
  const name = project.nameOf(folder);
  const { setActive } = project;
  const openSetup = async () => {
    setSetupError("");
    try {
      setSetup(await ensureProject(folder, null, project.projects));
    } catch (failure) {
      setSetupError(errorText(failure));
    }
  };
  return (
    <div className="surface project-page">
      <header className="pp-head">
        <div className="pp-title">
          <h1>{name}</h1>
          <Tooltip text={folder}><span className="muted pp-path" tabIndex={0}>{shortPath(folder)}</span></Tooltip>
        </div>
        <div className="pp-actions row">
          <Slot name="githubChip" folder={folder} />
          {prefs?.explore && (
            <Tooltip text="Browse the code, ADRs and changelog; ask read-only questions">
              <button type="button" onClick={() => go({ name: "explore", path: folder })}>🔎 Explore</button>
            </Tooltip>
          )}
          <Tooltip text="Deploy target, setup commands, credentials, and a toolchain check">
            <button type="button" className="pp-setup" onClick={openSetup}>⚙ Setup</button>
          </Tooltip>
        </div>
      </header>
      {setupError && <p className="error" role="alert">{setupError}</p>}
      <Tooltip text={`Start a new task in ${name} (${shortcutLabel(shortcutBinding("new-task"))})`}>
        <button type="button" className="primary pp-new" onClick={() => { setActive(folder); newTask(); }}>+ New task in {name}</button>
      </Tooltip>
      <Slot key={"archive:" + folder} name="archivePrompt" folder={folder} />
      <Slot name="legacyMigration" folder={folder} />
      <Slot key={"cleanup:" + folder} name="cleanupCard" folder={folder} />
      <Slot key={"manifest:" + folder} name="manifestCards" folder={folder} />
      <ProjectSessions key={"sessions:" + folder} folder={folder} />
      <ProjectMoreSection key={"more:" + folder} folder={folder} />
      {setup && <ProjectSetupDialog record={setup} onClose={() => setSetup(null)} onSaved={() => { setSetup(null); project.reload?.(); }} />}
    </div>
  );
}
