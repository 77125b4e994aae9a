import { useState } from "react";
import { accountApi } from "./accountApi.js";
import { platformWords } from "./platformWords.js";
import { failureText, signinCode, signinErrorText } from "./signinErrors.js";

/** The error line of a failed routing: the sign-in text for a known sign-in code, else the raw text. */
export function routeCliErrorLine(failure, words = platformWords()) {
  const code = signinCode(failure);
  if (code && code !== "unknown") {
    const text = signinErrorText(code, words);
    return `${text.title}. ${text.body}`;
  }
  return failureText(failure);
}

/** Runs `nestrelctl repair` with this device's key, so the terminal tools go through the service too. */
export function RouteCliButton({ label = "Also route Claude Code & Codex through Vemra", children }) {
  const [running, setRunning] = useState(false);
  const [output, setOutput] = useState("");
  const [error, setError] = useState("");

  const run = async () => {
    setRunning(true);
    setOutput("");
    setError("");
    try {
      setOutput(await accountApi.routeCli());
    } catch (failure) {
      setError(routeCliErrorLine(failure));
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="route-cli">
      <button type="button" disabled={running} onClick={run}>{running ? "Routing…" : label}</button>
      {children}
      {output && <pre className="route-cli-output mono">{output}</pre>}
      {error && <p className="error" role="alert">{error}</p>}
    </div>
  );
}
