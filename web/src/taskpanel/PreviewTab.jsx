// The Preview tab of the task page: the preview pane for the task's workspace, told what the task
// is writing and whether it builds a desktop app.
import { memo, useCallback, useMemo, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { PreviewPane } from "../preview/PreviewPane.jsx";
import { detectDesktop } from "../preview/previewApi.js";
import { looksLikeDesktopApp } from "./previewTab.js";

/** Whether the workspace holds a desktop app, asked on mount and after every finished turn. */
const useDesktopDetected = (workspace, refresh) => useRead([workspace ?? "", refresh], () => detectDesktop(workspace), { fallback: false }).value === true;

/**
 * Preview links of the task page: a click shows the address in the Preview tab. Answers the browse
 * request for the tab and the link handlers for the conversation.
 */
export function usePreviewLinks(selectTab) {
  const [browse, setBrowse] = useState(null);
  const preview = useCallback(
    (url) => {
      // The stamp tells a new request from one a rebuilt pane has already handled.
      setBrowse((was) => ({ url, n: Math.max(Date.now(), (was?.n ?? 0) + 1) }));
      selectTab("preview");
    },
    [selectTab],
  );
  const handlers = useMemo(() => ({ preview }), [preview]);
  return { browse, handlers };
}

/**
 * @param {{task: object, active: boolean, refresh: number, browse?: {url: string, n: number} | null,
 *   onShowProject: () => void}} props
 */
export const PreviewTab = memo(function PreviewTab({ task, active, refresh, browse = null, onShowProject }) {
  const work = task.chat?.work ?? {};
  const detected = useDesktopDetected(task.workspace, refresh);
  const desktop = detected || looksLikeDesktopApp(task);
  const generated = useMemo(() => ({ files: work.files ?? [], openChanges: work.openChanges ?? [] }), [work.files, work.openChanges]);
  return (
    <PreviewPane cwd={task.workspace} active={active} refresh={refresh} generated={generated} desktop={desktop}
      touched={task.chat?.touched ?? []} taskId={task.id} browse={browse} devUrl={task.chat?.devUrl ?? null} onShowProject={onShowProject} />
  );
});
