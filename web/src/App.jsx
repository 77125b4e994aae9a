import { useEffect, useState } from "react";
import { appInfo, errorText } from "./bridge/index.js";
import { ShellRoot } from "./shell/ShellRoot.jsx";

// The shell's own answer, kept on the page (visually hidden) as the proof that the road from the
// page to the shell and back works; the end-to-end test reads it.
function ShellAnswer() {
  const [answer, setAnswer] = useState({ state: "loading", text: "" });
  useEffect(() => {
    let live = true;
    appInfo().then(
      (info) => live && setAnswer({ state: "ok", text: "version " + (info?.version ?? "unknown") }),
      (failure) => live && setAnswer({ state: "error", text: errorText(failure) }),
    );
    return () => {
      live = false;
    };
  }, []);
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
