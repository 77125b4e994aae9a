import { lazy, Suspense, useCallback } from "react";
import { publishAfterCreate } from "../project/github.js";
import { useNavigation, useProjects } from "../shell/OstleyContext.jsx";

const NewProjectDialog = lazy(() => import("./NewProjectDialog.jsx").then((module) => ({ default: module.NewProjectDialog })));

/**
 * The new-project dialog while the shell's flag is up. The folder it yields becomes the active
 * project (registered when new); a project to publish opens on its page, where the GitHub chip
 * offers publishing, any other on the home screen.
 */
export function NewProjectHost() {
  const { newProjectOpen, setNewProjectOpen, go } = useNavigation();
  const { project } = useProjects();
  const close = useCallback(() => setNewProjectOpen(false), [setNewProjectOpen]);
  const open = useCallback((folder) => {
    setNewProjectOpen(false);
    Promise.resolve(project.openFolder(folder)).catch(() => {});
    go(publishAfterCreate.has(folder) ? { name: "project", path: folder } : { name: "home" });
  }, [setNewProjectOpen, project, go]);
  if (!newProjectOpen) return null;
  return (
    <Suspense fallback={null}>
      <NewProjectDialog defaultParent="" onOpen={open} onClose={close} />
    </Suspense>
  );
}
