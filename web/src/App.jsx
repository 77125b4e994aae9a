import { lazy, Suspense, useEffect } from "react";
import { KeychainWait } from "./account/KeychainWait.jsx";
import { appInfo } from "./bridge/index.js";
import { useRead } from "./bridge/useRead.js";

// The page's first script holds only what draws its first frame, the wait for the stored key; the
// shell behind it (the task engine, the sign-in, the layouts) is a chunk of its own. The chunk is
// fetched once that frame is on the screen: fetched at once, it arrives in a few milliseconds and
// its parsing then holds back the window's first paint.
let fetching = null;
const fetchPage = () => {
  fetching ??= import("./shell/PageRoot.jsx").catch((error) => {
    fetching = null;
    throw error;
  });
  return fetching;
};
let firstFrameDrawn;
const drawn = new Promise((resolve) => (firstFrameDrawn = resolve));
const PageRoot = lazy(() => drawn.then(fetchPage).then((m) => ({ default: m.PageRoot })));

// A timer set in a frame's callback runs once that frame is drawn. A window that is not shown draws
// no frames, so a short timer stands in for the frame.
const FRAME_WAIT_MS = 100;

function FirstFrame() {
  useEffect(() => {
    const afterDrawing = () => setTimeout(firstFrameDrawn, 0);
    const frame = globalThis.requestAnimationFrame?.(afterDrawing);
    const timer = setTimeout(firstFrameDrawn, FRAME_WAIT_MS);
    return () => {
      if (frame !== undefined) globalThis.cancelAnimationFrame?.(frame);
      clearTimeout(timer);
    };
  }, []);
  return <KeychainWait />;
}

// The shell's own answer, kept on the page (visually hidden) as the proof that the road from the
// page to the shell and back works; the end-to-end test reads it.
function ShellAnswer() {
  const info = useRead("app", appInfo);
  const answer = info.loading ? { state: "loading", text: "" }
    : info.error ? { state: "error", text: info.error }
    : { state: "ok", text: "version " + (info.value?.version ?? "unknown") };
  return (
    <p id="shell-answer" className="sr-only" data-state={answer.state} role={answer.state === "error" ? "alert" : undefined}>
      {answer.text}
    </p>
  );
}

export function App() {
  return (
    <>
      <h1 className="sr-only app-name">Vemra Ostley</h1>
      {/* Until the shell is here the window shows what the shell itself shows first. */}
      <Suspense fallback={<FirstFrame />}>
        <PageRoot />
      </Suspense>
      <ShellAnswer />
    </>
  );
}
