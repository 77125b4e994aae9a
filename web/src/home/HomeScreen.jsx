import { useRef, useState } from "react";
import { errorText, pickProjectFolder } from "../bridge/index.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { EmptyState } from "../ui/EmptyState.jsx";
import { useNavigation, usePrefs, useProjects } from "../shell/OstleyContext.jsx";
import { useEngine, useTaskList } from "../tasks/EngineProvider.jsx";
import { ensureProject } from "../tasks/projects.js";
import { Composer } from "./Composer.jsx";
import { ContextRow } from "./ContextRow.jsx";
import { ContinueRow, continueOffer } from "./ContinueRow.jsx";
import { exampleChips, homeStatusLine } from "./homeFacts.js";
import { HomeRecents } from "./HomeRecents.jsx";
import { projectRecentItems } from "./homeRecent.js";
import { ProjectSwitcher } from "./ProjectSwitcher.jsx";
import { BackgroundWork } from "../flows/BackgroundWork.jsx";
import { projectOrientation } from "../project/banner.js";
import "./home.css";

function NoProject({ project, setNewProjectOpen }) {
  if (!project.projectsLoaded) return <div className="home" />;
  const open = async () => {
    const folder = await pickProjectFolder().catch(() => null);
    if (folder) project.openFolder(folder);
  };
  return (
    <div className="home home-none home-empty">
      <h1 className="home-title">Open a project to start</h1>
      <EmptyState cause="first-use" subject="projects" first="No project is open yet." next="Pick a folder you want Vemra to work in, or create a new one."
        action={{ label: "Open a project folder…", onClick: open }} secondary={{ label: "Create or clone…", onClick: () => setNewProjectOpen(true) }} />
    </div>
  );
}

function Examples({ chips, pick }) {
  if (!chips.length) return null;
  return (
    <div className="home-examples row" role="group" aria-label="Examples">
      {chips.map((chip) => (
        <Tooltip key={chip.id} text="Put this in the composer">
          <button type="button" className="home-example" onClick={() => pick(chip.text)}>{chip.text}</button>
        </Tooltip>
      ))}
    </div>
  );
}

/** The offer to continue another tool's recent session here, while it lasts. */
function Continue({ project, folder, prefs, setPrefs, engine, go }) {
  const [failure, setFailure] = useState("");
  const session = continueOffer(project.externals, prefs.dismissedContinue, Date.now());
  if (!session) return null;
  const perm = prefs.perm === "manual" ? "manual" : "auto";
  // An engine without the continue operation leaves the row naming the session only.
  const onContinue = typeof engine.continueExternal === "function"
    ? () => {
        setFailure("");
        Promise.resolve(engine.continueExternal(session, folder, perm)).then(
          (id) => id && go({ name: "task", id }),
          (error) => setFailure(errorText(error)),
        );
      }
    : undefined;
  const dismiss = () => {
    const dismissed = Array.isArray(prefs.dismissedContinue) ? prefs.dismissedContinue : [];
    if (!dismissed.includes(session.path)) setPrefs({ dismissedContinue: [...dismissed, session.path] });
  };
  return (
    <>
      <ContinueRow session={session} onContinue={onContinue} onDismiss={dismiss} />
      {failure && <p className="continue-error small" role="alert">{failure}</p>}
    </>
  );
}

/**
 * What the home composer hands the engine's start: the prompt after the project's orientation when
 * the user wants it and the analysis is known, attachments only when there are any.
 */
export function homeStartRequest({ folder, prompt, attachments, prefs, analysis = null, tessik = null }) {
  const sent = prefs.orient !== false && analysis ? projectOrientation(analysis, tessik) + "\n\nTask: " + prompt : prompt;
  const request = {
    prompt, sent, folder,
    perm: prefs.perm === "manual" ? "manual" : "auto",
    isolation: prefs.safeCopy !== false ? "worktree" : "shared",
  };
  if (attachments?.length) request.attachments = attachments;
  return request;
}

const NO_ITEMS = [];

/** Home: pick a project and start a task in it. */
export function HomeScreen() {
  const { go, focusTick, setNewProjectOpen } = useNavigation();
  const { prefs, setPrefs } = usePrefs();
  const { project, history } = useProjects();
  const engine = useEngine();
  const [prefill, setPrefill] = useState(null);
  const picks = useRef(0);
  const recents = useTaskList((tasks) => (project.active ? projectRecentItems(project.active, tasks, history ?? [], prefs) : NO_ITEMS));
  if (!project.active) return <NoProject project={project} setNewProjectOpen={setNewProjectOpen} />;

  const folder = project.active;
  const name = project.nameOf(folder);
  const safeCopy = prefs.safeCopy !== false;
  const { analysis, tessik } = project.info ?? {};
  const unmerged = project.unmerged ?? 0;
  const pick = (text) => {
    picks.current += 1;
    setPrefill({ text, n: picks.current });
  };
  const run = (prompt, attachments) => {
    ensureProject(folder, null, project.projects).then(() => project.reload?.()).catch(() => {});
    const id = engine.start(homeStartRequest({ folder, prompt, attachments, prefs, analysis, tessik }));
    go({ name: "task", id });
  };
  return (
    <div className="home">
      <div className="home-top">
        <h1 className="home-title">What should we build in <ProjectSwitcher project={project} onNewProject={() => setNewProjectOpen(true)} />?</h1>
        {analysis && <p className="home-status muted small">{homeStatusLine(analysis, tessik, unmerged)}</p>}
        <Examples chips={exampleChips(analysis, tessik, name, prefs)} pick={pick} />
        <HomeRecents name={name} items={recents} go={go} />
      </div>
      <div className="composer-dock">
        <Continue project={project} folder={folder} prefs={prefs} setPrefs={setPrefs} engine={engine} go={go} />
        <BackgroundWork key={folder} cwd={folder} />
        <ContextRow folder={folder} name={name} safeCopy={safeCopy} unmerged={unmerged} go={go} git={analysis?.git} onBranch={project.branchChanged} />
        <Composer focusTick={focusTick} prefill={prefill} perm={prefs.perm} onPerm={(perm) => setPrefs({ perm })} onRun={run} />
      </div>
    </div>
  );
}
