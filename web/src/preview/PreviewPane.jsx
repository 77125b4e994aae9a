// The preview pane: what a task produced, without leaving the program. Files lists its artifacts
// with an inline viewer, Browser shows a live web app, Desktop app shows a program's window.
import { useEffect, useRef, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { BrowserView } from "./BrowserView.jsx";
import { DesktopView } from "./DesktopView.jsx";
import { FilesView } from "./FilesView.jsx";
import { detectedMode, nextMode, shownMode, storeMode, storedMode, takeBrowse } from "./paneLogic.js";
import { previewApi } from "./previewApi.js";
import "./preview.css";

const DETECT_MS = 3000;

/**
 * The mode and how it is chosen: the task's stored choice, else detection, a dev address the agent
 * reported or a browse request; the user's own choice always stands.
 */
function useMode({ cwd, active, refresh, touched, taskId, browse, devUrl }) {
  const [state, setState] = useState(() => {
    const stored = storedMode(taskId);
    return { mode: stored, chosen: Boolean(stored), desktopSeen: false, supported: null, found: null };
  });
  const choose = (mode) => {
    storeMode(taskId, mode);
    setState((was) => ({ ...was, mode, chosen: true }));
  };
  // While it shows Files of its own accord, the pane keeps looking for something better. Each
  // answer moves the mode on once, from the mode the last one left.
  const polling = active && state.mode === "files" && !state.chosen;
  const { value: found } = useRead([cwd, refresh, touched ?? []], () => previewApi.detectWorkspace(cwd), { every: DETECT_MS, paused: !polling });
  if (found && found !== state.found) {
    setState((was) => ({
      ...was,
      found,
      mode: nextMode(was.mode, was.chosen, detectedMode(found)),
      desktopSeen: was.desktopSeen || found.desktop,
      supported: found.supported,
    }));
  }
  // A dev address the agent reports moves the mode on once, as it comes.
  const [seenDevUrl, setSeenDevUrl] = useState(devUrl);
  if (devUrl !== seenDevUrl) {
    setSeenDevUrl(devUrl);
    if (devUrl) setState((was) => ({ ...was, mode: nextMode(was.mode, was.chosen, "browser") }));
  }
  const owner = taskId || cwd;
  const chooseRef = useRef(choose);
  chooseRef.current = choose;
  useEffect(() => {
    if (takeBrowse(owner, browse)) chooseRef.current("browser");
  }, [owner, browse]);
  return { ...state, choose };
}

/**
 * @param {{cwd: string, active: boolean, refresh?: number, generated?: {files?: object[], openChanges?: unknown[]},
 *   desktop?: boolean, touched?: string[], taskId?: string, browse?: {url: string, n: number} | null,
 *   devUrl?: string | null, onShowProject?: () => void}} props
 */
export function PreviewPane({ cwd, active, refresh = 0, generated, desktop = true, touched, taskId, browse = null, devUrl = null, onShowProject }) {
  const { mode, desktopSeen, supported, choose } = useMode({ cwd, active, refresh, touched, taskId, browse, devUrl });
  const desktopOffered = desktop || desktopSeen;
  const shown = shownMode(mode, desktopOffered);
  const modes = [["files", "Files"], ["browser", "Browser"], ...(desktopOffered ? [["desktop", "Desktop app"]] : [])];
  return (
    <div className="preview-pane">
      <div className="pv-modes" role="group" aria-label="Preview mode">
        {modes.map(([key, label]) => (
          <button key={key} type="button" className={"pmode" + (shown === key ? " on" : "")} aria-pressed={shown === key} onClick={() => choose(key)}>
            {label}
          </button>
        ))}
      </div>
      {shown === "files" && (
        <FilesView cwd={cwd} active={active} refresh={refresh} generated={generated} touched={touched} taskId={taskId} onShowProject={onShowProject} />
      )}
      {shown === "browser" && (
        <BrowserView key={cwd} cwd={cwd} active={active} refresh={refresh} touched={touched} taskId={taskId} browse={browse} devUrl={devUrl} />
      )}
      {shown === "desktop" && <DesktopView key={cwd} cwd={cwd} active={active} supported={supported} />}
    </div>
  );
}
