// The classic layout: a side navigation with its panes, in front of which the stored key is read
// and, when there is none, the sign-in screen stands.
import { lazy, Suspense, useCallback, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { AccountProvider } from "../account/AccountContext.jsx";
import { accountApi } from "../account/accountApi.js";
import { GuideDrawer } from "../account/GettingStartedGuide.jsx";
import { KeychainWait } from "../account/KeychainWait.jsx";
import { SignInScreen } from "../account/SignInScreen.jsx";
import { OstleyProvider } from "../shell/ShellRoot.jsx";
import { UpdateControl } from "../update/UpdateControl.jsx";
import { WhatsNewDialog } from "../update/WhatsNewDialog.jsx";
import { pageStorage, readItem } from "../shell/storage.js";
import { ClassicTaskBoard } from "./ClassicTaskBoard.jsx";
import { useKept } from "./classicState.js";
import { Plus } from "./Plus.jsx";
import { CLASSIC_NAV, ONBOARDED_KEY } from "./classicView.js";
import { WelcomeDialog } from "./WelcomeDialog.jsx";

const ClassicSessionsList = lazy(() => import("./ClassicSessionsList.jsx").then((m) => ({ default: m.ClassicSessionsList })));
const ClassicSettings = lazy(() => import("./ClassicSettings.jsx").then((m) => ({ default: m.ClassicSettings })));
const KnowledgeScreen = lazy(() => import("../knowledge/KnowledgeScreen.jsx").then((m) => ({ default: m.KnowledgeScreen })));
const ReviewsScreen = lazy(() => import("../knowledge/ReviewsScreen.jsx").then((m) => ({ default: m.ReviewsScreen })));
const CouncilScreen = lazy(() => import("../knowledge/CouncilScreen.jsx").then((m) => ({ default: m.CouncilScreen })));
const RoutingView = lazy(() => import("../settings/RoutingView.jsx").then((m) => ({ default: m.RoutingView })));

const SIGNED_OUT = [false, "", ""];
const triple = (creds) => (Array.isArray(creds) ? creds : SIGNED_OUT);

/** The classic shell: the stored key read first, the sign-in screen without it, then the frame. */
export function ClassicShell({ kept }) {
  // The window's last answer (either layout's) is drawn from while the key is read again, so a
  // switch of layouts shows the frame at once; the keychain wait shows only at a first start.
  const [creds, setCredsState] = useKept(kept, "creds", null);
  const setCreds = useCallback((next) => setCredsState(triple(next)), [setCredsState]);
  // Read once per mount; the answer replaces the kept one unless the shell went away meanwhile.
  useRead("credentials", (wanted) => accountApi.credentialsStatus().then((answer) => wanted() && setCreds(answer)));
  const signedOut = useCallback(() => setCreds(SIGNED_OUT), [setCreds]);
  if (!creds) return <KeychainWait />;
  if (!creds[0]) return <SignInScreen onDone={setCreds} />;
  return (
    <OstleyProvider creds={creds} setCreds={setCreds} signedOut={signedOut}>
      <AccountProvider creds={creds} onSignIn={signedOut} onSignedOut={signedOut}>
        <ClassicFrame kept={kept} creds={creds} />
      </AccountProvider>
    </OstleyProvider>
  );
}

const onboarded = () => readItem(pageStorage(), ONBOARDED_KEY) === "1";

function ClassicFrame({ kept, creds }) {
  const [pane, setPane] = useKept(kept, "pane", "tasks");
  const [knowledgeProject, setKnowledgeProject] = useKept(kept, "knowledgeProject", "default");
  const [welcome, setWelcome] = useState(() => !onboarded());
  const [guide, setGuide] = useState(false);
  // Requests handed to the board: a count for "open the new-project flow", a session to resume.
  const [newProjectAsk, setNewProjectAsk] = useState(0);
  const [resume, setResume] = useState(null);
  const openNewProject = useCallback(() => {
    setPane("tasks");
    setNewProjectAsk((n) => n + 1);
  }, [setPane]);
  const onGuideStep = (step) => {
    if (step === "key") setPane("settings");
    else if (step === "project") openNewProject();
    else setPane("tasks");
  };
  const [, prefix, url] = creds;
  const current = CLASSIC_NAV.find((item) => item.id === pane) ?? CLASSIC_NAV[0];
  return (
    <div className="classic-shell">
      <nav className="classic-nav" aria-label="Classic navigation">
        <div className="classic-logo">vemra&gt;</div>
        <ul className="classic-nav-items">
          {CLASSIC_NAV.map((item) => (
            <li key={item.id}>
              <button type="button" className={"classic-nav-item" + (pane === item.id ? " on" : "")} aria-current={pane === item.id ? "page" : undefined}
                onClick={() => setPane(item.id)}>
                <span className="classic-nav-icon" aria-hidden="true">{item.icon}</span>
                <span className="classic-nav-label">{item.label}</span>
              </button>
            </li>
          ))}
        </ul>
        <div className="classic-nav-extra">
          <button type="button" className="classic-nav-item" onClick={() => setGuide(true)}>
            <span className="classic-nav-icon" aria-hidden="true">✓</span><span className="classic-nav-label">Getting started</span>
          </button>
          <button type="button" className="classic-nav-item" onClick={() => setWelcome(true)}>
            <span className="classic-nav-icon" aria-hidden="true">?</span><span className="classic-nav-label">What is Vemra?</span>
          </button>
          <UpdateControl />
        </div>
        <footer className="classic-nav-foot">
          <span className="classic-dot" aria-hidden="true" />
          <span className="classic-gateway" title={url}>{url}</span>
          <span className="classic-key mono">{prefix}</span>
        </footer>
      </nav>
      <main className="classic-work">
        <header className="classic-head">
          <h1 className="classic-title">{current.label}</h1>
          {pane === "knowledge" && (
            <label className="classic-kproject">
              <span>project</span>
              <input type="text" value={knowledgeProject} onChange={(e) => setKnowledgeProject(e.target.value)} />
            </label>
          )}
          {pane === "tasks" && (
            <button type="button" className="classic-new" title="Create or open a project" onClick={openNewProject}><Plus /> New</button>
          )}
        </header>
        <div className="classic-pane" hidden={pane !== "tasks"}>
          <ClassicTaskBoard kept={kept} newProjectAsk={newProjectAsk} resume={resume} onResumed={() => setResume(null)} />
        </div>
        {pane !== "tasks" && (
          <div className="classic-pane">
            <Suspense fallback={<p className="muted">Loading…</p>}>
              {pane === "sessions" && <ClassicSessionsList onOpen={(session) => { setResume(session); setPane("tasks"); }} />}
              {pane === "knowledge" && <KnowledgeScreen projectKey={knowledgeProject.trim() || "default"} />}
              {pane === "reviews" && <ReviewsScreen />}
              {pane === "council" && <CouncilScreen />}
              {pane === "routing" && <RoutingView />}
              {pane === "settings" && <ClassicSettings />}
            </Suspense>
          </div>
        )}
      </main>
      {welcome && <WelcomeDialog onClose={() => setWelcome(false)} />}
      <WhatsNewDialog />
      {guide && <GuideDrawer onStep={onGuideStep} onClose={() => setGuide(false)} onShowHome={() => setPane("tasks")} />}
    </div>
  );
}
