import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { currentTaskWindowId, openExternal } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { AccountProvider } from "../account/AccountContext.jsx";
import { accountApi } from "../account/accountApi.js";
import { KeychainWait } from "../account/KeychainWait.jsx";
import { platformWords } from "../account/platformWords.js";
import { SITE_URL } from "../account/service.js";
import { SignInScreen } from "../account/SignInScreen.jsx";
import { failureText } from "../account/signinErrors.js";
import { FirstRunFlow } from "../account/FirstRunFlow.jsx";
import { useProjectActions } from "../home/useProjectActions.js";
import { useEngine, useTaskList } from "../tasks/EngineProvider.jsx";
import { loadProjects } from "../tasks/projects.js";
import { installChecksSync } from "../taskpanel/checksSync.js";
import { installEngineEffects } from "./engineEffects.js";
import { useHistoryFeed } from "./historyFeed.js";
import { MainShell, TaskWindowShell } from "./MainShell.jsx";
import { OstleyProviders } from "./OstleyContext.jsx";
import { readPrefs, setPrefs as writePrefs } from "./prefs.js";
import { parseRoute } from "./routes.js";
import { useRoute } from "./useRoute.js";

const SIGNED_OUT = [false, "", ""];
const endedCount = (tasks) => tasks.filter((t) => t.exitCode !== null && t.exitCode !== undefined).length;

const NOT_LOADED = null;
const routeProject = (route) => (route.name === "project" ? route.path : "");

/** The page context of a signed-in window (either layout's). */
export function OstleyProvider({ creds, setCreds, signedOut, children }) {
  const [prefs, setPrefsState] = useState(readPrefs);
  const [focusTick, setFocusTick] = useState(0);
  const [searchOpen, setSearchOpen] = useState(false);
  const [newProjectOpen, setNewProjectOpen] = useState(false);
  // The project list, read once here and again after every change made through the store.
  const listRead = useRead("projects", loadProjects, { fallback: NOT_LOADED });
  const projects = useMemo(() => ({ list: listRead.value ?? [], loaded: listRead.value !== NOT_LOADED }), [listRead.value]);
  const { set: setList } = listRead;
  const setProjects = useCallback(({ list }) => setList(list), [setList]);
  // A project route makes its folder the active project as it is shown, so that the project page
  // draws as the active project's from its first drawing.
  const [active, setActiveState] = useState(() => routeProject(parseRoute(window.location.hash)) || prefs.lastProject);
  const engine = useEngine();
  const historyFeed = useHistoryFeed(useTaskList(endedCount));
  // Every window keeps the task check runs in step with the others while it is open.
  useEffect(() => installChecksSync(), []);
  useEffect(() => installEngineEffects(engine), [engine]);

  const setPrefs = useCallback((partial) => {
    const next = writePrefs(partial);
    setPrefsState(next);
    return next;
  }, []);
  const setActive = useCallback((folder) => {
    setActiveState(folder);
    setPrefs({ lastProject: folder });
  }, [setPrefs]);
  const [route, go] = useRoute(useCallback((next) => {
    const folder = routeProject(next);
    if (folder) setActive(folder);
  }, [setActive]));
  const projectActions = useProjectActions({ list: projects.list, active, setProjects, setActive });
  const newTask = useCallback(() => {
    go({ name: "home" });
    setFocusTick((n) => n + 1);
  }, [go]);

  const project = useMemo(() => {
    const activeFolder = active || (projects.loaded ? projects.list[0]?.local_path ?? "" : "");
    return {
      projects: projects.list,
      projectsLoaded: projects.loaded,
      active: activeFolder,
      setActive,
      ...projectActions,
      nameOf: (folder) => projects.list.find((p) => p.local_path === folder)?.name ?? folder.split(/[\\/]/).filter(Boolean).pop() ?? folder,
    };
  }, [active, projects, setActive, projectActions]);
  const navigation = useMemo(
    () => ({ route, go, newTask, focusTick, searchOpen, setSearchOpen, newProjectOpen, setNewProjectOpen }),
    [route, go, newTask, focusTick, searchOpen, newProjectOpen],
  );
  const settings = useMemo(() => ({ prefs, setPrefs, creds, setCreds, signedOut }), [prefs, setPrefs, creds, setCreds, signedOut]);
  const store = useMemo(() => ({ project, history: historyFeed.history, historyFeed }), [project, historyFeed]);

  return <OstleyProviders navigation={navigation} prefs={settings} projects={store}>{children}</OstleyProviders>;
}

/** The credential gate in front of every screen of the current layout; the task engine is the page root's. */
export function ShellRoot({ onCredentials }) {
  const taskId = useRef(currentTaskWindowId()).current;
  const [status, setStatus] = useState({ state: "loading" });
  const [skipped, setSkipped] = useState(false);
  const [firstRun, setFirstRun] = useState(false);
  const [notice, setNotice] = useState(null);
  const words = platformWords();

  const ask = useCallback(() => {
    setStatus({ state: "loading" });
    accountApi.credentialsStatus().then(
      (creds) => setStatus({ state: "ok", creds: Array.isArray(creds) ? creds : SIGNED_OUT }),
      (failure) => setStatus({ state: "error", text: failureText(failure) }),
    );
  }, []);
  useEffect(ask, [ask]);
  // The page root keeps the last answer for the other layout, which draws from it while it asks again.
  useEffect(() => {
    if (status.state === "ok") onCredentials?.(status.creds);
  }, [status, onCredentials]);

  const setCreds = useCallback((creds) => setStatus({ state: "ok", creds }), []);
  const onSignIn = useCallback(() => {
    setSkipped(false);
    setFirstRun(false);
    setNotice(null);
    setStatus({ state: "ok", creds: SIGNED_OUT });
  }, []);
  const onSignedOut = useCallback((note, revoked, site) => {
    setNotice(signOutNotice(note, revoked, site));
    setSkipped(false);
    setStatus({ state: "ok", creds: SIGNED_OUT });
  }, []);

  if (status.state === "error") {
    return (
      <div className="center">
        <section className="cred-error fr-frame" role="alert">
          <h1 className="fr-title">Couldn't read your saved key</h1>
          <p>Ostley couldn't read your Vemra key from {words.store} ({status.text}).</p>
          <div className="row">
            <button type="button" className="primary" onClick={ask}>Try again</button>
            <button type="button" onClick={() => setStatus({ state: "ok", creds: SIGNED_OUT })}>Sign in again</button>
          </div>
        </section>
      </div>
    );
  }
  if (status.state === "loading") return <KeychainWait />;
  if (!status.creds[0] && !skipped) {
    return (
      <SignInScreen
        notice={notice}
        onDone={(creds) => {
          setCreds(Array.isArray(creds) ? creds : SIGNED_OUT);
          if (!taskId) setFirstRun(true);
          setNotice(null);
        }}
        onSkip={() => {
          setSkipped(true);
          if (!taskId) setFirstRun(true);
          setNotice(null);
        }}
      />
    );
  }
  return (
    <OstleyProvider creds={status.creds} setCreds={setCreds} signedOut={onSignIn}>
      {taskId ? (
        <TaskWindowShell taskId={taskId} />
      ) : (
        <AccountProvider creds={status.creds} onSignIn={onSignIn} onSignedOut={onSignedOut}>
          <FirstRunFlow active={firstRun} onDone={() => setFirstRun(false)}>
            <MainShell />
          </FirstRunFlow>
        </AccountProvider>
      )}
    </OstleyProvider>
  );
}

/**
 * The note of a sign-out, followed by the devices link unless the device was revoked; the link is
 * to the site of the service signed out of.
 */
export function signOutNotice(note, revoked, site = SITE_URL) {
  return (
    <>
      {note}
      {!revoked && (
        <>
          {" "}
          <button type="button" className="linkbtn" onClick={() => openExternal(site + "/devices").catch(() => {})}>My devices ↗</button>
        </>
      )}
    </>
  );
}
