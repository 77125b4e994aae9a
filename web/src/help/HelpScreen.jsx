import { GuideChecklist } from "../account/GettingStartedGuide.jsx";
import { SUPPORT_EMAIL } from "../settings/serviceSite.js";
import { useCopyNote } from "../ui/useCopyNote.js";
import { useNavigation, useProjects } from "../shell/OstleyContext.jsx";
import { SHORTCUTS } from "../shell/shortcuts.js";
import { shortcutLabel } from "../sidebar/Sidebar.jsx";
import { SettingsCard } from "../settings/SettingsCard.jsx";
import { useTaskList } from "../tasks/EngineProvider.jsx";
import { sessionLabel } from "../tasks/taskStream.js";
import "./help.css";

export const PRODUCT_CONCEPTS = [
  ["⇄", "Vemra routes every task", "Vemra is a governance gateway between you and the AI providers. Each task is routed to the right model by blast radius and intent, metered, and audited — you never change a global environment variable or manage provider keys."],
  ["▤", "Tasks are conversations", "Point at a project, describe what you want, and an agent works it as a live chat: it streams its reasoning, asks permission before it acts (\"Ask before changes\"), and takes follow-up messages. Run several at once — each is its own session."],
  ["⎇", "A safe copy keeps parallel work clean", "By default a task works on a safe copy of your project — its own git branch — so two tasks on the same repo never collide; \"Apply to project\" brings the changes into your folder. You can also let it work directly in the folder (Settings → Advanced)."],
  ["✓", "Validation means done means done", "Every task ends with the harness: RED→GREEN tests, a functional check, and a visual screenshot. A task is \"validated\" only when the gates actually pass — the same discipline, enforced automatically."],
  ["◈", "Knowledge grounds the agent", "Vemra indexes your codebase into a graph (tessik) and remembers past decisions (Velkor). When you open a project it auto-indexes, so the agent starts oriented instead of cold."],
  ["⚖", "The Council is a review you can argue with", "Five model \"seats\" grounded in real SDLC frameworks (SOLID, C4, OWASP, the Test Pyramid…) deliberate on a question, surface where they disagree, and you can push back — a discussable review, not a one-shot verdict."],
].map(([icon, title, body]) => ({ icon, title, body }));


/** The session of the last running task, else of the last task; "" without one. */
export function currentSession(tasks) {
  const running = tasks.filter((t) => t.exitCode === null || t.exitCode === undefined);
  const task = running.at(-1) ?? tasks.at(-1);
  const session = task?.chat?.session ?? task?.session;
  return typeof session === "string" ? session : "";
}

function SupportSection() {
  const session = useTaskList(currentSession);
  const [note, copyNote] = useCopyNote();
  const copy = () => copyNote(session);
  return (
    <SettingsCard title="Get support" level={2} className="help-support">
      <p>
        When something goes wrong, email <a href={"mailto:" + SUPPORT_EMAIL}>{SUPPORT_EMAIL}</a> and paste the session id of the
        task. It lets support find that task&apos;s requests on the gateway.
      </p>
      {session
        ? <p>Current session: <span className="mono" title={session}>{sessionLabel(session)}</span></p>
        : <p className="muted">There is no session yet. Start a task, then copy its id here or from the task header.</p>}
      <div className="row">
        <button type="button" disabled={!session} onClick={copy}>Copy current session id</button>
        {note && <span className="muted" role="status">{note}</span>}
      </div>
    </SettingsCard>
  );
}

export function HelpScreen() {
  const { go, newTask, setNewProjectOpen } = useNavigation();
  const { project } = useProjects();
  const onStep = (id) => {
    if (id === "key") go({ name: "settings" });
    else if (id === "project") {
      go({ name: "home" });
      setNewProjectOpen?.(true);
    } else if (id === "task") newTask();
    else if (id === "merge" && project?.active) go({ name: "project", path: project.active });
  };
  return (
    <div className="surface help-page">
      <h1 className="sr-only">Help</h1>
      <section id="getting-started" className="help-section" aria-label="Getting started">
        <GuideChecklist onStep={onStep} />
      </section>
      <section id="what-is-nestrel" className="help-section" aria-labelledby="help-concepts">
        <h2 id="help-concepts">What is Vemra?</h2>
        <div className="help-concepts">
          {PRODUCT_CONCEPTS.map((c) => (
            <article key={c.title} className="help-concept">
              <span className="help-icon" aria-hidden="true">{c.icon}</span>
              <h3>{c.title}</h3>
              <p>{c.body}</p>
            </article>
          ))}
        </div>
      </section>
      <section id="support" className="help-section">
        <SupportSection />
      </section>
      <section id="whats-new" className="help-section" hidden />
      <section id="shortcuts" className="help-section" aria-labelledby="help-shortcuts">
        <h2 id="help-shortcuts">Keyboard shortcuts</h2>
        <dl className="help-shortcuts">
          {SHORTCUTS.map((s) => (
            <div key={s.id} className="help-shortcut">
              <dt><kbd>{shortcutLabel(s.keys)}</kbd></dt>
              <dd>{s.description}</dd>
            </div>
          ))}
        </dl>
      </section>
    </div>
  );
}
