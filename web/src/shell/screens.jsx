import { SettingsScreen } from "../account/SettingsScreen.jsx";
import { EmptyState } from "./EmptyState.jsx";
import { useOstley } from "./OstleyContext.jsx";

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

export function HomeScreen() {
  const { project, setNewProjectOpen } = useOstley();
  return (
    <div className="surface home-empty">
      <EmptyState
        cause={project.active ? "Nothing running yet." : "No project open yet."}
        next={project.active ? "Describe what you want in plain English to start a task." : "Open a folder or create a project to start."}
      >
        {!project.active && (
          <button type="button" className="primary" onClick={() => setNewProjectOpen(true)}>
            Open a project
          </button>
        )}
      </EmptyState>
    </div>
  );
}

export function RouteScreen({ route }) {
  if (route.name === "home") return <HomeScreen />;
  if (route.name === "settings") return <SettingsScreen />;
  return (
    <div className="surface">
      <EmptyState cause={`${NAMES[route.name] ?? "This page"} isn't available in this build yet.`} />
    </div>
  );
}
