// The root of every window's page: one task engine for the window's whole life, around the layout
// the user chose. The classic layout is the main window's only; task windows always show the
// current one.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { KeychainWait } from "../account/KeychainWait.jsx";
import { currentTaskWindowId } from "../bridge/index.js";
import { createClassicState } from "../classic/classicState.js";
import { EngineProvider } from "../tasks/EngineProvider.jsx";
import { ShellRoot } from "./ShellRoot.jsx";
import { useUiMode } from "./uiMode.js";

// The classic layout's component once its code is here. A lazy component that suspends holds its
// content back for a while after its fallback showed, so once the code is here the component is
// drawn as it is, without suspending.
let loadedClassic = null;
const loadClassic = () => import("../classic/ClassicShell.jsx").then((m) => {
  loadedClassic = m.ClassicShell;
  return { default: m.ClassicShell };
});
const LazyClassic = lazy(loadClassic);

/** Fetches the classic layout's code ahead of a switch, so the switch draws without waiting for it. */
export const preloadClassic = () => loadClassic().catch(() => {});

const PRELOAD_MS = 500;

export function PageRoot({ store }) {
  const taskWindow = useRef(currentTaskWindowId()).current;
  const mode = useUiMode();
  // The classic shell's choices outlive its mounting, so a switch away and back keeps them.
  const [classicState] = useState(() => createClassicState());
  const classic = mode === "classic" && !taskWindow;
  const keepCredentials = useCallback((creds) => classicState.set("creds", creds), [classicState]);
  // The main window fetches the other layout's code soon after it starts (WebKit has no idle
  // callback), so that a switch draws at once.
  useEffect(() => {
    if (taskWindow) return undefined;
    const timer = setTimeout(preloadClassic, PRELOAD_MS);
    return () => clearTimeout(timer);
  }, [taskWindow]);
  // The root draws again only when the mode changes, so the component never changes under a shown shell.
  const ClassicShell = loadedClassic ?? LazyClassic;
  return (
    <EngineProvider store={store}>
      {classic ? (
        // What the classic layout draws first while its code is on its way, not a blank window.
        <Suspense fallback={<KeychainWait />}>
          <ClassicShell kept={classicState} />
        </Suspense>
      ) : <ShellRoot onCredentials={keepCredentials} />}
    </EngineProvider>
  );
}
