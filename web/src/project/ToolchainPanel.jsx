// The developer tools a project needs, whether each is there in a version that will do, and the
// commands that would put a missing one right: shown before they run, run one tool at a time with
// the output streaming in, and checked again afterwards.
import { memo, useEffect, useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { toolchainApi } from "./projectApi.js";
import {
  commandLines, detectedLine, fixResult, pendingLine, statusLabel, toolchainSummary, versionLine, withLogLine,
} from "./toolchain.js";
import "./toolchain.css";

const IDLE = { running: false, log: [], result: null };

const ToolRow = memo(function ToolRow({ check, state, anyRunning, onFix }) {
  const lines = commandLines(check.fix);
  return (
    <div className={"tc-row " + check.status} data-tool={check.name}>
      <div className="tc-row-head">
        <span className={"tc-status " + check.status}>{statusLabel(check.status)}</span>
        <b className="tc-name">{check.name}</b>
        <span className="tc-version muted">{versionLine(check)}</span>
      </div>
      {check.explain && <p className="tc-explain">{check.explain}</p>}
      {lines.length > 0 ? (
        <div className="tc-fix">
          <span className="muted">Will run:</span>
          <pre className="tc-commands">{lines.join("\n")}</pre>
          <button type="button" className="tc-fix-btn" disabled={anyRunning} onClick={() => onFix(check.name)}>
            {state.running ? "Fixing…" : "Fix"}
          </button>
        </div>
      ) : check.blocked_by && <p className="tc-blocked">{check.blocked_by}</p>}
      {state.log.length > 0 && <pre className="tc-log">{state.log.join("\n")}</pre>}
      {state.result && <p className={"tc-result " + (check.status === "ok" ? "ok" : "warn")}>{state.result}</p>}
    </div>
  );
});

export function ToolchainPanel({ folder, pending = 0 }) {
  const { value: report, error, set, reload } = useRead(folder && [folder, pending], () => toolchainApi.check(folder), { keep: true, hold: true });
  const [fixes, setFixes] = useState({});
  const anyRunning = Object.values(fixes).some((s) => s.running);

  useEffect(() => toolchainApi.onFixOutput((tool, line) => setFixes((states) => withLogLine(states, tool, line))), []);

  const fix = async (tool) => {
    setFixes((states) => ({ ...states, [tool]: { running: true, log: [], result: null } }));
    let code = null;
    let failure = "";
    try {
      code = await toolchainApi.fix(folder, tool);
    } catch (thrown) {
      failure = errorText(thrown);
    }
    let statusNow = null;
    try {
      const fresh = await toolchainApi.check(folder);
      set(fresh);
      statusNow = fresh.checks.find((c) => c.name === tool)?.status ?? null;
    } catch {
      reload();
    }
    const result = fixResult(code, failure, statusNow);
    setFixes((states) => ({ ...states, [tool]: { ...(states[tool] ?? IDLE), running: false, result } }));
  };

  const summary = report && toolchainSummary(report);
  const waiting = pendingLine(pending);
  return (
    <section className="toolchain" aria-label="Toolchain">
      <div className="tc-head">
        <b>Toolchain</b>
        {report && <span className="tc-detected muted">{detectedLine(report, pending)}</span>}
        <button type="button" className="tc-recheck" disabled={anyRunning} onClick={reload}>Re-check</button>
      </div>
      {waiting && <p className="tc-pending warn">{waiting}</p>}
      {!report && !error && <p className="tc-checking muted">Checking your tools…</p>}
      {error && <p className="error" role="alert">{error}</p>}
      {summary && <p className={"tc-summary " + summary.tone}>{summary.text}</p>}
      {report?.checks.map((check) => (
        <ToolRow key={check.name} check={check} state={fixes[check.name] ?? IDLE} anyRunning={anyRunning} onFix={fix} />
      ))}
    </section>
  );
}
