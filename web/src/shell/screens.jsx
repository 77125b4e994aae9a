import { lazy, Suspense } from "react";
import { currentTaskWindowId } from "../bridge/index.js";
import { parseRoute } from "./routes.js";

// Each route's screen is its own chunk, fetched when it is first shown; the Markdown renderer and
// its sanitiser come with the screens that draw Markdown. The page fetches them all as soon as it is
// idle after its start, and a screen whose chunk is there is handed to React at once (a thenable that
// answers on the spot), so after the sign-in, the first-run steps or a click no frame waits for it.
const LOADERS = {
  home: () => import("../home/HomeScreen.jsx").then((m) => m.HomeScreen),
  task: () => import("../task/TaskPage.jsx").then((m) => m.TaskPage),
  settings: () => import("../settings/SettingsScreen.jsx").then((m) => m.SettingsScreen),
  help: () => import("../help/HelpScreen.jsx").then((m) => m.HelpScreen),
  knowledge: () => import("../knowledge/KnowledgeScreen.jsx").then((m) => m.KnowledgeScreen),
  council: () => import("../knowledge/CouncilScreen.jsx").then((m) => m.CouncilScreen),
  reviews: () => import("../knowledge/ReviewsScreen.jsx").then((m) => m.ReviewsScreen),
  project: () => import("../project/ProjectPage.jsx").then((m) => m.ProjectPage),
  history: () => import("../history/HistoryScreen.jsx").then((m) => m.HistoryScreen),
  transcript: () => import("../history/TranscriptScreen.jsx").then((m) => m.TranscriptScreen),
  explore: () => import("../explore/ExploreScreen.jsx").then((m) => m.ExploreScreen),
  mission: () => import("../mission/MissionScreen.jsx").then((m) => m.MissionScreen),
  flow: () => import("../flows/FlowBoardPage.jsx").then((m) => m.FlowBoardPage),
};
const arrived = {};

function fetchScreen(name) {
  return LOADERS[name]().then((component) => (arrived[name] = { default: component }));
}

function lazyScreen(name) {
  return lazy(() => (arrived[name] ? { then: (resolve) => resolve(arrived[name]) } : fetchScreen(name)));
}

const HomeScreen = lazyScreen("home");
const TaskPage = lazyScreen("task");
const SettingsScreen = lazyScreen("settings");
const HelpScreen = lazyScreen("help");
const KnowledgeScreen = lazyScreen("knowledge");
const CouncilScreen = lazyScreen("council");
const ReviewsScreen = lazyScreen("reviews");
const ProjectPage = lazyScreen("project");
const HistoryScreen = lazyScreen("history");
const TranscriptScreen = lazyScreen("transcript");
const ExploreScreen = lazyScreen("explore");
const MissionScreen = lazyScreen("mission");
const FlowBoardPage = lazyScreen("flow");

let loading = null;

/** Fetches every screen's chunk (once); settles when all have arrived or failed. */
export function loadScreens() {
  loading ??= Promise.all(Object.keys(LOADERS).map((name) => fetchScreen(name).catch(() => null)));
  return loading;
}

/**
 * The screen a window opens on is fetched at once, beside the start-up's reads, instead of when
 * those reads have let it draw: a task window always shows the task page, the main window the
 * route of its address.
 */
export function firstScreen(taskWindowId, hash) {
  if (taskWindowId) return "task";
  const name = parseRoute(hash ?? "").name;
  return name in LOADERS ? name : null;
}

if (typeof window !== "undefined") {
  const first = firstScreen(currentTaskWindowId(), window.location?.hash);
  if (first) fetchScreen(first).catch(() => {});
  const idle = globalThis.requestIdleCallback ?? ((run) => setTimeout(run, 200));
  idle(() => loadScreens());
}

function Screen({ route }) {
  if (route.name === "task") return <TaskPage id={route.id} tab={route.tab} />;
  if (route.name === "settings") return <SettingsScreen />;
  if (route.name === "help") return <HelpScreen />;
  if (route.name === "knowledge") return <KnowledgeScreen />;
  if (route.name === "council") return <CouncilScreen />;
  if (route.name === "reviews") return <ReviewsScreen />;
  if (route.name === "history") return <HistoryScreen />;
  if (route.name === "transcript") return <TranscriptScreen source={route.source} id={route.id} />;
  if (route.name === "explore") return <ExploreScreen key={route.path} folder={route.path} />;
  if (route.name === "flow") return <FlowBoardPage key={route.path + "\n" + route.id} path={route.path} id={route.id} />;
  if (route.name === "project") return <ProjectPage key={route.path} folder={route.path} />;
  if (route.name === "mission") return <MissionScreen />;
  return <HomeScreen />;
}

// While a screen's chunk is on its way the main area stays blank and says it is busy.
const LOADING = <div className="surface screen-loading" aria-busy="true" />;

export function RouteScreen({ route }) {
  return (
    <Suspense fallback={LOADING}>
      <Screen route={route} />
    </Suspense>
  );
}
