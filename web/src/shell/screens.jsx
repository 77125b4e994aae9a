import { lazy, Suspense, useEffect } from "react";
import { EmptyState } from "./EmptyState.jsx";

// Each route's screen is its own chunk, fetched when it is first shown; the Markdown renderer and
// its sanitiser come with the screens that draw Markdown. Once the first screen has drawn, the rest
// are fetched while the page is idle, so a later navigation seldom waits for its screen.
const LOADERS = {
  home: () => import("../home/HomeScreen.jsx").then((m) => ({ default: m.HomeScreen })),
  task: () => import("../task/TaskPage.jsx").then((m) => ({ default: m.TaskPage })),
  settings: () => import("../account/SettingsScreen.jsx").then((m) => ({ default: m.SettingsScreen })),
  project: () => import("../project/ProjectPage.jsx").then((m) => ({ default: m.ProjectPage })),
};

const HomeScreen = lazy(LOADERS.home);
const TaskPage = lazy(LOADERS.task);
const SettingsScreen = lazy(LOADERS.settings);
const ProjectPage = lazy(LOADERS.project);

// The screens of the routes. Each belongs to its own area of the page; until an area is built,
// its route shows an empty state naming it, so navigation and the window view already work.
const NAMES = {
  task: "This task's page",
  project: "The project page",
  explore: "Explore",
  flow: "The flow board",
  knowledge: "Knowledge",
  reviews: "Reviews",
  council: "Council",
  settings: "Settings",
  help: "Help",
  history: "History",
  transcript: "This transcript",
  mission: "Mission Control",
};

let loading = null;

/** Fetches every screen's chunk (once); settles when all have arrived or failed. */
export function loadScreens() {
  loading ??= Promise.all(Object.values(LOADERS).map((load) => load().catch(() => null)));
  return loading;
}

function preloadScreens() {
  const idle = globalThis.requestIdleCallback ?? ((run) => setTimeout(run, 200));
  idle(() => loadScreens());
}

function Screen({ route }) {
  if (route.name === "home") return <HomeScreen />;
  if (route.name === "task") return <TaskPage id={route.id} tab={route.tab} />;
  if (route.name === "settings") return <SettingsScreen />;
  if (route.name === "project") return <ProjectPage key={route.path} folder={route.path} />;
  return (
    <div className="surface">
      <EmptyState cause={`${NAMES[route.name] ?? "This page"} isn't available in this build yet.`} />
    </div>
  );
}

// While a screen's chunk is on its way the main area stays blank and says it is busy.
const LOADING = <div className="surface screen-loading" aria-busy="true" />;

export function RouteScreen({ route }) {
  useEffect(() => {
    preloadScreens();
  }, []);
  return (
    <Suspense fallback={LOADING}>
      <Screen route={route} />
    </Suspense>
  );
}
