import { useCallback, useEffect, useMemo, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { projectApi } from "../project/projectApi.js";
import { readSafeCopies, useSafeCopyCount } from "../project/safeCopyReads.js";
import { useTaskList } from "../tasks/EngineProvider.jsx";
import { ensureProject, loadProjects } from "../tasks/projects.js";

const NO_SESSIONS = [];
const taskCount = (tasks) => tasks.length;

/**
 * What the active-project store adds for the home screen and the sidebar: opening a folder as a
 * project, reloading the list, the banner's report on the active folder, the number of task copies
 * waiting to be applied and the other tools' sessions in the folder.
 */
export function useProjectActions({ list, active, setProjects, setActive }) {
  const folder = active || list[0]?.local_path || "";
  const liveCount = useTaskList(taskCount);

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

  const [banner, setBanner] = useState({ folder: "", analysis: null, tessik: null });
  const branch = banner.folder === folder ? banner.analysis?.git?.branch ?? null : null;
  // The count follows every read of the folder's copies: this one when the folder, its branch or
  // the number of live tasks changes, and the project page's own reads, so entering that page reads once.
  useEffect(() => {
    if (folder) readSafeCopies(folder);
  }, [folder, liveCount, branch]);
  const unmerged = useSafeCopyCount(folder);
  const externals = useRead(folder, () => projectApi.externalSessions(folder), { fallback: NO_SESSIONS }).value;

  // What the active folder's banner found, as the banner tells it.
  const onBannerFacts = useCallback((at, facts) => setBanner((was) => ({
    ...(was.folder === at ? was : { folder: at, analysis: null, tessik: null }),
    ...facts,
  })), []);
  const branchChanged = useCallback((branch) => {
    setBanner((was) => (was.analysis ? { ...was, analysis: { ...was.analysis, git: { ...was.analysis.git, branch } } } : was));
  }, []);
  const info = useMemo(
    () => (banner.folder && banner.folder === folder ? { analysis: banner.analysis, tessik: banner.tessik } : { analysis: null, tessik: null }),
    [banner, folder],
  );

  return useMemo(
    () => ({ openFolder, reload, unmerged, externals, info, onBannerFacts, branchChanged }),
    [openFolder, reload, unmerged, externals, info, onBannerFacts, branchChanged],
  );
}
