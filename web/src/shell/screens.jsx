import { SettingsScreen } from "../account/SettingsScreen.jsx";
import { HomeScreen } from "../home/HomeScreen.jsx";
import { ProjectPage } from "../project/ProjectPage.jsx";
import { TaskPage } from "../task/TaskPage.jsx";
import { EmptyState } from "./EmptyState.jsx";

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

export function RouteScreen({ route }) {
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
