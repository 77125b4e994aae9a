import { GuideChecklist } from "../account/GettingStartedGuide.jsx";
import { SUPPORT_EMAIL } from "../settings/serviceSite.js";
import { useCopyNote } from "../ui/useCopyNote.js";
import { useNavigation, useProjects } from "../shell/OstleyContext.jsx";
import { SHORTCUTS } from "../shell/shortcuts.js";
import { shortcutLabel } from "../sidebar/Sidebar.jsx";
import { SettingsCard } from "../settings/SettingsCard.jsx";
import { useTaskList } from "../tasks/EngineProvider.jsx";
import { currentSession, sessionLabel } from "../tasks/taskStream.js";
import { WhatsNewHelpSection } from "../update/WhatsNewHelpSection.jsx";
import { PRODUCT_CONCEPTS } from "./concepts.js";
import "./help.css";

export { PRODUCT_CONCEPTS };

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
      <section id="whats-new" className="help-section">
        <WhatsNewHelpSection />
      </section>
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
