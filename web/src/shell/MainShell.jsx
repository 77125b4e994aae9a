import { useEffect, useLayoutEffect, useState } from "react";
import { createPortal } from "react-dom";
import { SearchPalette } from "../palette/SearchPalette.jsx";
import { ProjectBanner } from "../project/ProjectBanner.jsx";
import { projectSlug } from "../tasks/projects.js";
import { NewProjectHost } from "../newproject/NewProjectHost.jsx";
import { useBannerSlot } from "./bannerSlot.js";
import { TaskAnnouncer } from "./TaskAnnouncer.jsx";
import { reportWindowView, viewForRoute } from "../bridge/index.js";
import { Sidebar } from "../sidebar/Sidebar.jsx";
import { useEngine } from "../tasks/EngineProvider.jsx";
import { useNavigation, useProjects } from "./OstleyContext.jsx";
import { RouteScreen } from "./screens.jsx";
import { matchShortcut } from "./shortcuts.js";
import { UndoToast } from "./UndoToast.jsx";
import { BackgroundCheckers } from "./BackgroundCheckers.jsx";
import { WhatsNewDialog } from "../update/WhatsNewDialog.jsx";

/** What each shortcut does on this route; null where it does nothing. */
export function shortcutActions({ route, go, newTask, setSearchOpen, engine }) {
  const onTask = route.name === "task";
  return {
    "new-task": newTask,
    search: () => setSearchOpen(true),
    "open-task-window": onTask ? () => import("../bridge/index.js").then((b) => b.openTaskWindow(route.id)).catch(() => {}) : null,
    "mission-control": () => go({ name: "mission" }),
    "open-checks": onTask ? () => go({ name: "task", id: route.id, tab: "checks" }) : null,
    "stop-task": onTask ? () => Promise.resolve(engine.cancel(route.id)).catch(() => {}) : null,
    "focus-prompt": newTask,
  };
}

function useShortcuts() {
  const { route, go, newTask, setSearchOpen } = useNavigation();
  const engine = useEngine();
  useEffect(() => {
    const onKey = (event) => {
      const id = matchShortcut(event);
      if (!id) return;
      const actions = shortcutActions({ route, go, newTask, setSearchOpen, engine });
      const action = actions[id];
      if (!action) return;
      event.preventDefault();
      action();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [route, go, newTask, setSearchOpen, engine]);
}

function useWindowView(view) {
  useEffect(() => {
    reportWindowView(view);
  }, [view]);
}

/**
 * The active project's banner. It is drawn into one element of its own, which moves into the
 * project page's slot while that page shows and out of the page otherwise, so the banner keeps its
 * state (and goes on reporting the analysis) on every route.
 */
function ActiveProjectBanner() {
  const { project } = useProjects();
  const slot = useBannerSlot();
  const [host] = useState(() => document.createElement("div"));
  useLayoutEffect(() => {
    if (slot) slot.append(host);
    else host.remove();
  }, [slot, host]);
  const folder = project.active;
  if (!folder) return null;
  return createPortal(
    <ProjectBanner key={folder} folder={folder} slug={projectSlug(folder)} onFacts={project.onBannerFacts} onBranch={project.branchChanged} />,
    host,
  );
}

export function MainShell() {
  const { route } = useNavigation();
  useShortcuts();
  useWindowView(viewForRoute(route));
  return (
    <div className="v2-shell">
      <Sidebar />
      <main className="v2-main">
        <RouteScreen route={route} />
      </main>
      <UndoToast />
      <SearchPalette />
      <NewProjectHost />
      <ActiveProjectBanner />
      <WhatsNewDialog />
      <TaskAnnouncer />
      <BackgroundCheckers />
    </div>
  );
}

export function TaskWindowShell({ taskId }) {
  useWindowView(taskId);
  return (
    <div className="v2-shell task-window">
      <main className="v2-main">
        <RouteScreen route={{ name: "task", id: taskId }} />
      </main>
      <TaskAnnouncer taskId={taskId} />
    </div>
  );
}
