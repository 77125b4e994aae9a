import { pickProjectFolder } from "../bridge/index.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { EmptyState } from "../shell/EmptyState.jsx";
import { useOstley } from "../shell/OstleyContext.jsx";
import { useEngine } from "../tasks/EngineProvider.jsx";
import { ensureProject } from "../tasks/projects.js";
import { Composer } from "./Composer.jsx";
import { homeRelativeWhen, projectRecentItems } from "./homeRecent.js";
import { ProjectSwitcher } from "./ProjectSwitcher.jsx";
import "./home.css";

const DOTS = { running: ["run", "Running"], "needs-you": ["needs", "Needs you"], paused: ["paused", "Paused"], done: ["ok", "Done"], failed: ["fail", "Failed"], stopped: ["paused", "Stopped"] };
const SAFE_COPY = "A safe copy is a private copy of your project on its own git branch. The task changes the copy, not your folder, until you apply its changes.";
const IN_FOLDER = "The task edits your project folder itself. There is no safe copy, so there is nothing to apply.";

function Recents({ name, items, open }) {
  if (!items.length) return null;
  const now = Date.now();
  return (
    <section className="home-recents" aria-label={"Recent in " + name}>
      <h2 className="home-recents-head">Recent in {name}</h2>
      {items.slice(0, 3).map((item) => {
        const [dot, label] = DOTS[item.status] ?? DOTS.running;
        return (
          <button type="button" key={item.key} className="home-recent" onClick={() => open(item.id)}>
            <span className={"dot " + dot} aria-label={label} />
            <span className="home-recent-title">{item.title}</span>
            <span className="muted small">{homeRelativeWhen(item.when, now, true)}</span>
          </button>
        );
      })}
    </section>
  );
}

/** Home: pick a project and start a task in it. */
export function HomeScreen() {
  const { project, prefs, setPrefs, go, focusTick, setNewProjectOpen } = useOstley();
  const engine = useEngine();
  if (!project.active) {
    if (!project.projectsLoaded) return <div className="home" />;
    const open = async () => {
      const folder = await pickProjectFolder().catch(() => null);
      if (folder) project.openFolder(folder);
    };
    return (
      <div className="home home-none home-empty">
        <h1 className="home-title">Open a project to start</h1>
        <EmptyState cause="No project is open yet." next="Pick a folder you want Vemra to work in, or create a new one.">
          <button type="button" className="primary" onClick={open}>Open a project folder…</button>
          <button type="button" className="linkbtn" onClick={() => setNewProjectOpen(true)}>Create or clone…</button>
        </EmptyState>
      </div>
    );
  }
  const folder = project.active;
  const name = project.nameOf(folder);
  const safeCopy = prefs.safeCopy !== false;
  const run = (prompt) => {
    ensureProject(folder, null, project.projects).then(() => project.reload?.()).catch(() => {});
    const id = engine.start({ prompt, sent: prompt, folder, perm: prefs.perm === "manual" ? "manual" : "auto", isolation: safeCopy ? "worktree" : "shared" });
    go({ name: "task", id });
  };
  return (
    <div className="home">
      <div className="home-top">
        <h1 className="home-title">What should we build in <ProjectSwitcher project={project} onNewProject={() => setNewProjectOpen(true)} />?</h1>
        <Recents name={name} items={projectRecentItems(folder, engine.tasks)} open={(id) => go({ name: "task", id })} />
      </div>
      <div className="composer-dock">
        <div className="ctx-row row">
          <Tooltip text={folder}>
            <button type="button" className="ctx-chip" onClick={() => go({ name: "project", path: folder })}>▭ {name}</button>
          </Tooltip>
          <Tooltip text={(safeCopy ? SAFE_COPY : IN_FOLDER) + " Change in Settings."}>
            <button type="button" className="ctx-chip" onClick={() => go({ name: "settings" })}>{safeCopy ? "⧉ Safe copy" : "▣ Directly in folder"}</button>
          </Tooltip>
          {project.unmerged > 0 && (
            <Tooltip text="Earlier tasks have changes that aren't in your project yet. Open the project to apply or discard them.">
              <button type="button" className="ctx-chip unmerged" onClick={() => go({ name: "project", path: folder })}>⎇ {project.unmerged} to apply ›</button>
            </Tooltip>
          )}
        </div>
        <Composer focusTick={focusTick} prefill={null} perm={prefs.perm} onPerm={(perm) => setPrefs({ perm })} onRun={run} />
      </div>
    </div>
  );
}
