import { useCallback, useEffect, useMemo, useState } from "react";
import { callCommand } from "../bridge/index.js";
import { useEngine } from "../tasks/EngineProvider.jsx";
import { ensureProject, loadProjects } from "../tasks/projects.js";

/**
 * What the active-project store adds for the home screen and the sidebar: opening a folder as a
 * project, reloading the list, and the number of task copies waiting to be applied.
 */
export function useProjectActions({ list, active, setProjects, setActive }) {
  const engine = useEngine();
  const [unmerged, setUnmerged] = useState({ folder: "", count: 0 });
  const folder = active || list[0]?.local_path || "";
  const liveCount = engine.tasks.length;

  const reload = useCallback(async () => {
    const fresh = await loadProjects();
    setProjects({ list: fresh, loaded: true });
    return fresh;
  }, [setProjects]);

  const openFolder = useCallback(async (path) => {
    setActive(path);
    await ensureProject(path, null, list);
    await reload();
  }, [list, reload, setActive]);

  useEffect(() => {
    if (!folder) return undefined;
    let live = true;
    callCommand("worktree_summaries", { repo: folder }).then(
      (rows) => live && setUnmerged({ folder, count: Array.isArray(rows) ? rows.length : 0 }),
      () => live && setUnmerged({ folder, count: 0 }),
    );
    return () => {
      live = false;
    };
  }, [folder, liveCount]);

  const count = unmerged.folder === folder ? unmerged.count : 0;
  return useMemo(() => ({ openFolder, reload, unmerged: count }), [openFolder, reload, count]);
}
