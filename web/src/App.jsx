import { appInfo } from "./bridge/index.js";
import { useRead } from "./bridge/useRead.js";
import { ShellRoot } from "./shell/ShellRoot.jsx";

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
      <ShellRoot />
      <ShellAnswer />
    </>
  );
}
