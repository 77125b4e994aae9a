import { useEffect, useState } from "react";
import { appInfo, errorText } from "./bridge/index.js";

// The application frame. For now it shows the product name and the version the shell reports,
// which proves the road from the page to the shell and back.
export function App() {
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
    <main className="app-shell">
      <h1 className="app-name">Vemra Ostley</h1>
      <p id="shell-answer" data-state={answer.state} role={answer.state === "error" ? "alert" : undefined}>
        {answer.text}
      </p>
    </main>
  );
}
