// The classic task board: one project folder at a time, with a bar to open, clone or set it up and
// to choose how tasks run, a strip of its live sessions, and below it the landing, the tiles of all
// its sessions or the card of one.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, pickProjectFolder, shortPath } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { GuideHomeCard } from "../account/GettingStartedGuide.jsx";
import { existingCloneFolder } from "../account/signinErrors.js";
import { NewProjectDialog } from "../newproject/NewProjectDialog.jsx";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { ProjectBanner } from "../project/ProjectBanner.jsx";
import { projectOrientation } from "../project/banner.js";
import { ProjectSetupDialog } from "../project/ProjectSetupDialog.jsx";
import { SafeCopiesPanel } from "../project/SafeCopiesPanel.jsx";
import { pageStorage, readItem, writeItem } from "../shell/storage.js";
import { useEngine, useTaskList } from "../tasks/EngineProvider.jsx";
import { ensureProject, folderLabel, isInsideFolder, isRepoUrl, isScratchFolder, loadProjects, projectSlug, recentContinuable, sessionFolder } from "../tasks/projects.js";
import { externalSourceLabel } from "../tasks/startPaths.js";
import { taskStatusMark } from "../tasks/statusMark.js";
import { TaskTiles } from "../tiles/TaskTiles.jsx";
import { Dialog } from "../ui/Dialog.jsx";
import { TaskStatusMark } from "../ui/TaskStatusMark.jsx";
import { timeAgo } from "../history/historyView.js";
import { WorkspaceMapView } from "../workspace/WorkspaceMapView.jsx";
import { ClassicTaskCard } from "./ClassicTaskCard.jsx";
import { classicApi } from "./classicApi.js";
import { useKept } from "./classicState.js";
import { Plus } from "./Plus.jsx";
import { useClassicTiles } from "./classicTiles.js";
import { focusedTask, greeting, isOpenFolder, LAST_PROJECT_KEY, SEED_CHIPS, startFolder } from "./classicView.js";

const PERMS = [["manual", "Ask before changes"], ["auto", "Full access"]];
const PLACES = [["shared", "Directly in folder"], ["worktree", "Safe copy (recommended)"]];
// What the board itself shows of each task: a line of an agent changes none of it, so the board,
// its project bar and its panels draw again only when a task comes, goes or changes its state; the
// card and the tiles follow their tasks themselves.
function boardRow(task) {
  const mark = taskStatusMark(task);
  return {
    id: task.id, prompt: task.prompt, cwd: task.cwd, isolation: task.isolation, branch: task.branch ?? "",
    tone: mark.tone, label: mark.label, verification: mark.verification ?? "",
  };
}
const boardRows = (tasks) => tasks.map(boardRow);
const rowMark = (row) => ({ tone: row.tone, label: row.label, verification: row.verification });

/** The tiles of the folder's tasks, following every line of them. */
function FolderTiles({ folder, prefs, onPrefs, onOpen }) {
  const select = useCallback((tasks) => tasks.filter((t) => isInsideFolder(t.cwd, folder)), [folder]);
  const tasks = useTaskList(select);
  return <TaskTiles tasks={tasks} prefs={prefs} onPrefs={onPrefs} onOpen={onOpen} />;
}

function Choice({ label, value, options, onChange, className }) {
  return (
    <label className={"cb-choice " + className}>
      <span className="cb-choice-label">{label}</span>
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        {options.map(([id, text]) => <option key={id} value={id}>{text}</option>)}
      </select>
    </label>
  );
}

function FolderField({ folder, setFolder, changing, setChanging, cloning, onClone, onPick, onDone }) {
  const open = isOpenFolder(folder);
  const pick = (
    <Tooltip text="Open or create a folder">
      <button type="button" className="iconbtn cb-pick" aria-label="Open or create a folder" onClick={onPick}>📁</button>
    </Tooltip>
  );
  if (open && !changing) {
    return (
      <div className="cb-folder row">
        {pick}
        <Tooltip text={folder}><span className="cb-chip mono" tabIndex={0}>vemra&gt; {shortPath(folder)}</span></Tooltip>
        <button type="button" className="linkbtn cb-change" onClick={() => setChanging(true)}>change</button>
      </div>
    );
  }
  const url = isRepoUrl(folder.trim());
  return (
    <div className="cb-folder row">
      {pick}
      <input type="text" className="cb-folder-input" aria-label="Project folder" placeholder="Paste a GitHub URL, or open a folder…" value={folder}
        onChange={(e) => {
          // Typing changes the folder: the field stays a field until "done", rather than folding
          // into the chip at the first character that makes a path.
          setChanging(true);
          setFolder(e.target.value);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter" && url && !cloning) {
            e.preventDefault();
            onClone();
          }
        }} />
      {url && <button type="button" className="cb-clone" disabled={cloning} onClick={onClone}>{cloning ? "Cloning…" : "Clone"}</button>}
      {changing && open && <button type="button" className="linkbtn cb-done" onClick={onDone}>done</button>}
    </div>
  );
}

function SessionsStrip({ tasks, focused, onFocus }) {
  return (
    <div className="cb-strip row" role="group" aria-label="sessions">
      <span className="cb-strip-label muted">sessions</span>
      {tasks.map((task) => (
        <button key={task.id} type="button" className={"cb-session" + (task.id === focused ? " on" : "")} aria-pressed={task.id === focused} title={task.prompt}
          onClick={() => onFocus(task.id)}>
          <TaskStatusMark mark={rowMark(task)} compact />
          <span className="cb-session-prompt">{task.prompt}</span>
          <span className="cb-session-place muted">{task.isolation === "worktree" ? "⎇ " + (task.branch || "safe copy") : "in folder"}</span>
        </button>
      ))}
    </div>
  );
}

function TaskField({ folder, onStart, focusAsk }) {
  const [text, setText] = useState("");
  const field = useRef(null);
  useEffect(() => {
    if (focusAsk) field.current?.focus();
  }, [focusAsk]);
  const start = () => {
    const prompt = text.trim();
    if (!prompt) return;
    if (onStart(prompt)) setText("");
  };
  return (
    <div className="cb-taskfield">
      <div className="cb-prompt row">
        <span className="cb-mark mono" aria-hidden="true">vemra&gt;</span>
        <textarea ref={field} rows={2} autoFocus aria-label="Describe the task" placeholder="e.g. add a dark-mode toggle to the settings page…" value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              start();
            }
          }} />
        <Tooltip text="Start this session (⏎)">
          <button type="button" className="primary cb-run" disabled={!text.trim() || !isOpenFolder(folder)} onClick={start}>Run ⏎</button>
        </Tooltip>
      </div>
      <div className="cb-seeds row">
        {SEED_CHIPS.map(([label, seed]) => (
          <button key={label} type="button" className="chip cb-seed" onClick={() => {
            setText(seed);
            field.current?.focus();
          }}>{label}</button>
        ))}
      </div>
    </div>
  );
}

function Landing({ folder, perm, projects, sessions, externals, analysis, orient, onStart, onOpenFolder, onPick, onNewProject, onResume, onContinue }) {
  const [focusAsk, setFocusAsk] = useState(0);
  const open = isOpenFolder(folder);
  const suggestion = open ? recentContinuable(externals) : null;
  const recentProjects = folder.trim() ? [] : projects.slice(0, 5);
  const recentSessions = sessions
    .filter((s) => !isScratchFolder(sessionFolder(s)) && (!open || isInsideFolder(sessionFolder(s), folder)))
    .slice(0, 6);
  return (
    <div className="cb-landing">
      <GuideHomeCard onStep={(step) => (step === "project" ? onNewProject() : step === "task" ? setFocusAsk((n) => n + 1) : undefined)} />
      {suggestion && (
        <div className="cb-continue row">
          <span>{externalSourceLabel(suggestion.source)} was working here {timeAgo(suggestion.updated_ms)}</span>
          <span className="cb-continue-title">{suggestion.title || "(untitled)"}</span>
          <Tooltip text="Start from its goal, files, commands and open tasks — in this folder, where its changes are">
            <button type="button" onClick={() => onContinue(suggestion)}>Continue where it left off</button>
          </Tooltip>
        </div>
      )}
      <div className="cb-hero">
        <p className="cb-greeting muted">{greeting(new Date().getHours())}</p>
        <h2 className="cb-hero-title">What are you working on right now?</h2>
        {open ? (
          <>
            <p className="muted">Describe it in plain English — vemra&gt; {shortPath(folder)} — then ⏎ to start.</p>
            <TaskField folder={folder} onStart={onStart} focusAsk={focusAsk} />
            {analysis && orient.control}
          </>
        ) : (
          <>
            <p className="muted">Open a project folder to get started, or pick a recent one below.</p>
            <button type="button" className="primary" onClick={onPick}>Open a project folder…</button>
          </>
        )}
      </div>
      {open && <WorkspaceMapView cwd={folder} />}
      {(recentProjects.length > 0 || recentSessions.length > 0) && (
        <div className="cb-recents">
          {recentProjects.length > 0 && (
            <section className="cb-recent" aria-label="Recent projects">
              <h3>Recent projects</h3>
              <ul>
                {recentProjects.map((p) => (
                  <li key={p.id ?? p.local_path}>
                    <button type="button" className="cb-recent-row" title={p.local_path} onClick={() => onOpenFolder(p.local_path, p.repo_url ?? null)}>
                      <span>{p.name}</span> <span className="muted">{shortPath(p.local_path)}</span>
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          )}
          {recentSessions.length > 0 && (
            <section className="cb-recent" aria-label="Recent sessions">
              <h3>Recent sessions</h3>
              <ul>
                {recentSessions.map((s) => (
                  <li key={s.id}>
                    <button type="button" className="cb-recent-row" onClick={() => onResume(s, perm)}>
                      <span className="muted">{folderLabel(sessionFolder(s))}</span> <span>{s.title || "session"}</span> <span className="muted">{timeAgo(s.updated)}</span>
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          )}
        </div>
      )}
    </div>
  );
}

/**
 * @param {{kept: object, newProjectAsk: number, resume: object | null, onResumed: () => void}} props
 *   `newProjectAsk` counts the shell's requests to open the new-project dialog; `resume` is a
 *   session the sessions list handed over, consumed once (`onResumed`).
 */
export function ClassicTaskBoard({ kept, newProjectAsk, resume, onResumed }) {
  const engine = useEngine();
  const tasks = useTaskList(boardRows);
  const [folder, setFolderText] = useKept(kept, "folder", () => startFolder(readItem(pageStorage(), LAST_PROJECT_KEY), engine.getTasks()));
  const [chosen, setChosen] = useKept(kept, "focused", null);
  const [landing, setLanding] = useKept(kept, "landing", false);
  const [fullView, setFullView] = useKept(kept, "fullView", false);
  const [changing, setChanging] = useKept(kept, "changing", false);
  const [perm, setPerm] = useKept(kept, "perm", "auto");
  const [place, setPlace] = useKept(kept, "place", "worktree");
  const [orientOn, setOrientOn] = useKept(kept, "orient", true);
  const [cloning, setCloning] = useState(false);
  const [cloneError, setCloneError] = useState("");
  const [setup, setSetup] = useState(null);
  const [newProject, setNewProject] = useState(false);
  const [facts, setFacts] = useState({ folder: "", analysis: null, tessik: null });
  const lastRecord = useRef(null);

  const open = isOpenFolder(folder);
  const setFolder = useCallback((text) => {
    setFolderText(text);
    if (isOpenFolder(text)) writeItem(pageStorage(), LAST_PROJECT_KEY, text);
  }, [setFolderText]);
  const projectsRead = useRead(["projects", setup === null, newProject], () => loadProjects(), { fallback: [], hold: true });
  const sessionsRead = useRead("agent-sessions", () => classicApi.recentAgentSessions(), { fallback: [] });
  const externalsRead = useRead(open && ["external", folder], () => classicApi.externalSessions(folder), { fallback: [] });
  const [tiles, setTiles] = useClassicTiles(folder);

  const folderTasks = open ? tasks.filter((t) => isInsideFolder(t.cwd, folder)) : [];
  const focused = focusedTask(folderTasks, chosen);
  const showLanding = landing || folderTasks.length === 0;
  const analysis = facts.folder === folder ? facts.analysis : null;

  const register = useCallback(async (path, repoUrl = null) => {
    const record = await ensureProject(path, repoUrl);
    lastRecord.current = record;
    return record;
  }, []);
  const openFolder = useCallback((path, repoUrl = null) => {
    setFolder(path);
    setChanging(false);
    register(path, repoUrl).catch(() => {});
  }, [setFolder, setChanging, register]);
  const focus = useCallback((id) => {
    if (!id) return;
    setChosen(id);
    setLanding(false);
  }, [setChosen, setLanding]);

  // The shell's "＋ New" and the card's open the new-project dialog.
  const asked = useRef(newProjectAsk);
  useEffect(() => {
    if (newProjectAsk === asked.current) return;
    asked.current = newProjectAsk;
    setNewProject(true);
    setFullView(false);
  }, [newProjectAsk, setFullView]);

  // A session handed over by the sessions list is resumed once, in its folder.
  useEffect(() => {
    if (!resume) return;
    onResumed();
    const where = sessionFolder(resume);
    if (where) setFolder(where);
    engine.resumeSession(resume, perm).then(focus, () => {});
  }, [resume]); // eslint-disable-line react-hooks/exhaustive-deps

  const pick = async () => {
    const path = await pickProjectFolder().catch(() => null);
    if (path) openFolder(path);
  };
  const clone = async () => {
    const url = folder.trim();
    if (!isRepoUrl(url) || cloning) return;
    setCloning(true);
    try {
      openFolder(await classicApi.clone(url), url);
    } catch (failure) {
      const text = errorText(failure);
      const existing = existingCloneFolder(text);
      if (existing) openFolder(existing, url);
      else setCloneError("Clone failed: " + text);
    } finally {
      setCloning(false);
    }
  };
  const openSetup = async () => {
    const known = projectsRead.value.find((p) => isInsideFolder(folder, p.local_path) && isInsideFolder(p.local_path, folder));
    const record = known ?? (await register(folder, lastRecord.current?.repo_url ?? null));
    setSetup(record);
  };
  const startTask = (prompt) => {
    if (!open) return false;
    register(folder).catch(() => {});
    const sent = orientOn && analysis ? projectOrientation(analysis, facts.tessik) + "\n\nTask: " + prompt : prompt;
    focus(engine.start({ prompt, sent, folder, perm, isolation: place }));
    return true;
  };
  const orient = {
    control: (
      <Tooltip text="Prepend a project-orientation brief to the agent's first prompt">
        <label className="cb-orient row">
          <input type="checkbox" checked={orientOn} onChange={(e) => setOrientOn(e.target.checked)} /> Orient the agent with this analysis
        </label>
      </Tooltip>
    ),
  };
  const onFacts = useCallback((at, next) => setFacts((was) => (was.folder === at ? { ...was, ...next } : { folder: at, analysis: null, tessik: null, ...next })), []);

  return (
    <div className={"classic-board" + (fullView ? " full" : "")}>
      {!fullView && (
        <>
          <div className="cb-bar row">
            <FolderField folder={folder} setFolder={setFolder} changing={changing} setChanging={setChanging} cloning={cloning} onClone={clone} onPick={pick}
              onDone={() => openFolder(folder.trim())} />
            {open && (
              <Tooltip text="Deploy target, setup commands, and credentials for this repo">
                <button type="button" className="cb-setup" onClick={openSetup}>⚙ Setup</button>
              </Tooltip>
            )}
            <Choice label="Access" className="cb-access" value={perm} options={PERMS} onChange={setPerm} />
            <Choice label="Where the agent runs" className="cb-place" value={place} options={PLACES} onChange={setPlace} />
            {folderTasks.length > 0 && (
              <>
                <div className="cb-view row" role="group" aria-label="Tasks view">
                  <button type="button" className={tiles.view === "list" ? "on" : ""} aria-pressed={tiles.view === "list"} onClick={() => { setTiles({ view: "list" }); setLanding(false); }}>☰ List</button>
                  <button type="button" className={tiles.view === "tiles" ? "on" : ""} aria-pressed={tiles.view === "tiles"} onClick={() => { setTiles({ view: "tiles" }); setLanding(false); }}>▦ Tiles</button>
                </div>
                <Tooltip text="Start another session in this project">
                  <button type="button" className="cb-newsession" onClick={() => setLanding(true)}><Plus /> New session</button>
                </Tooltip>
              </>
            )}
          </div>
          {folderTasks.length > 0 && <SessionsStrip tasks={folderTasks} focused={showLanding ? null : focused?.id} onFocus={focus} />}
          {open && (
            <div className="cb-project">
              <ProjectBanner folder={folder} slug={projectSlug(folder)} onFacts={onFacts} />
              <SafeCopiesPanel repo={folder} compact={!showLanding} onResume={(copy) => focus(engine.resumeWorktree(copy, folder, perm))} />
            </div>
          )}
        </>
      )}
      <div className="cb-main">
        {showLanding ? (
          <Landing folder={folder} perm={perm} projects={projectsRead.value} sessions={sessionsRead.value} externals={externalsRead.value}
            analysis={analysis} orient={orient} onStart={startTask} onOpenFolder={openFolder} onPick={pick} onNewProject={() => setNewProject(true)}
            onResume={(s) => engine.resumeSession(s, perm).then(focus, () => {})}
            onContinue={(s) => focus(engine.continueExternal(s, folder, perm))} />
        ) : tiles.view === "tiles" ? (
          <FolderTiles folder={folder} prefs={tiles} onPrefs={setTiles} onOpen={(task) => { focus(task.id); setTiles({ view: "list" }); }} />
        ) : focused && (
          <ClassicTaskCard key={focused.id} id={focused.id} fullView={fullView} onFullView={setFullView}
            onNew={() => { setNewProject(true); setFullView(false); }} />
        )}
      </div>
      {cloneError && (
        <Dialog role="alertdialog" className="cb-message" labelledBy="cb-message-text" onClose={() => setCloneError("")}>
          <p id="cb-message-text">{cloneError}</p>
          <div className="row"><button type="button" className="primary" onClick={() => setCloneError("")}>OK</button></div>
        </Dialog>
      )}
      {setup && <ProjectSetupDialog record={setup} onClose={() => setSetup(null)} onSaved={(record) => { lastRecord.current = record; setSetup(null); }} />}
      {newProject && (
        <NewProjectDialog onClose={() => setNewProject(false)} onOpen={(path) => {
          openFolder(path);
          setNewProject(false);
          setFullView(false);
          setLanding(true);
        }} />
      )}
    </div>
  );
}
