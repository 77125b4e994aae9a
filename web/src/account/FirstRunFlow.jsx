import { useEffect, useState } from "react";
import { pickProjectFolder } from "../bridge/index.js";
import { accountApi } from "./accountApi.js";
import { useNavigation, usePrefs, useProjects } from "../shell/OstleyContext.jsx";
import { useEngine } from "../tasks/EngineProvider.jsx";
import { ensureProject } from "../tasks/projects.js";
import { SetupSteps } from "./SignInScreen.jsx";
import { existingCloneFolder, failureText } from "./signinErrors.js";

const FIRST_TASK = "Explain what this project does and how to run it";

function Frame({ step, title, sub, onSkip, children }) {
  return (
    <div className="firstrun center">
      <section className="fr-frame" aria-labelledby="fr-title">
        <div className="logo">vemra&gt;</div>
        <SetupSteps current={step} />
        <h1 id="fr-title" className="fr-title">{title}</h1>
        <p className="fr-sub muted">{sub}</p>
        {children}
        <button type="button" className="linkbtn fr-skip" onClick={onSkip}>Skip for now</button>
      </section>
    </div>
  );
}

/** After a fresh sign-in: pick a project, then run a first read-only task. */
export function FirstRunFlow({ active, onDone, children }) {
  const { go } = useNavigation();
  const { prefs } = usePrefs();
  const { project } = useProjects();
  const engine = useEngine();
  const [step, setStep] = useState("deciding");
  const [folder, setFolder] = useState("");
  const [error, setError] = useState("");
  const [cloneOpen, setCloneOpen] = useState(false);
  const [cloneUrl, setCloneUrl] = useState("");
  const [cloning, setCloning] = useState(false);
  const [text, setText] = useState(FIRST_TASK);

  useEffect(() => {
    if (!active || step !== "deciding" || !project.projectsLoaded) return;
    if (project.projects.length || project.active) onDone();
    else setStep("project");
  }, [active, step, project, onDone]);

  if (!active) return children;
  // Nothing flashes while the project list loads.
  if (step === "deciding") return null;

  const pick = (path) => {
    project.setActive(path);
    setFolder(path);
    setError("");
    setStep("task");
  };

  if (step === "project") {
    const openFolder = async () => {
      try {
        const path = await pickProjectFolder();
        if (path) pick(path);
      } catch (failure) {
        setError(`Couldn't open that folder: ${failureText(failure)}. Try again, or clone from GitHub.`);
      }
    };
    const clone = async () => {
      setCloning(true);
      setError("");
      try {
        pick(await accountApi.clone(cloneUrl.trim()));
      } catch (failure) {
        const existing = existingCloneFolder(failureText(failure));
        if (existing) pick(existing);
        else setError(failureText(failure));
      } finally {
        setCloning(false);
      }
    };
    return (
      <Frame step="project" title="Pick a project" sub="Choose the code you want Vemra to work on." onSkip={onDone}>
        <div className="fr-card row">
          <button type="button" className="primary" onClick={openFolder}>Open a folder…</button>
          <button type="button" onClick={() => setCloneOpen(true)}>Clone from GitHub</button>
        </div>
        {cloneOpen && (
          <div className="row fr-clone">
            <input aria-label="GitHub URL" placeholder="https://github.com/owner/repo" value={cloneUrl} onChange={(e) => setCloneUrl(e.target.value)} />
            <button type="button" className="primary" disabled={cloning || !cloneUrl.trim()} onClick={clone}>
              {cloning ? "Cloning…" : "Clone"}
            </button>
          </div>
        )}
        {error && <p className="error">{error}</p>}
      </Frame>
    );
  }

  const run = async () => {
    setError("");
    try {
      await ensureProject(folder, null, project.projects);
      project.reload?.();
      const id = engine.start({
        prompt: text,
        sent: text,
        folder,
        // The card promises that nothing is changed, so the agent asks before any change
        // whatever access the saved preference gives later tasks.
        perm: "manual",
        isolation: prefs.safeCopy !== false ? "worktree" : "shared",
      });
      go({ name: "task", id });
      onDone();
    } catch (failure) {
      setError(failureText(failure));
    }
  };
  return (
    <Frame
      step="task"
      title="Run your first task"
      sub="A safe first task: Vemra reads the project and explains it. Nothing is changed."
      onSkip={() => {
        go({ name: "home" });
        onDone();
      }}
    >
      <textarea rows={3} aria-label="First task" value={text} onChange={(e) => setText(e.target.value)} />
      <button type="button" className="primary" disabled={!text.trim()} onClick={run}>Run it</button>
      {error && <p className="error">{error}</p>}
    </Frame>
  );
}
