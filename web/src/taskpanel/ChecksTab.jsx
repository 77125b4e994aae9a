// The Checks tab: is the agent's change proven? The project's checks run against the task's
// workspace, each on a row with its evidence; the agent's own test runs and claims are set beside them.
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { taskAttention } from "../tasks/attention.js";
import { useQuality } from "../tasks/checksStore.js";
import { isTestFile, testFileKind } from "../tasks/testRuns.js";
import { elapsedLabel } from "../tasks/work.js";
import {
  TOPIC_LABELS, checksStale, claimStates, claimText, evaluateClaims, evidenceId, summarySentence, verificationSummary,
} from "./checkVerdict.js";
import "./checks.css";
import { Skeleton } from "../ui/Skeleton.jsx";
import { autoFixRecord, useTaskRecord } from "../tasks/qualityStores.js";
import { QualitySection } from "./QualitySection.jsx";
import { proofLines } from "./proofVideo.js";
import { useRead } from "../bridge/useRead.js";
import { openExternal } from "../bridge/index.js";
import { deployApi } from "../project/actionCalls.js";
import { liveUrlCheck } from "../project/deploy.js";

const ICONS = { pass: "✓", fail: "✗", running: "", empty: "○", ran: "•" };
const CLAIM_ICONS = { backed: "✓", unverified: "○", contradicted: "✗" };
const CLAIM_TIPS = { backed: "proven by a passing check", unverified: "unverified — no check proves this", contradicted: "contradicted by a failing check" };
const BAR_CLASS = { verified: "ok", failed: "bad", unverified: "none" };
const MAX_CASES = 50;
const OUTPUT_CHARS = 3000;

function countsText({ passed = 0, failed = 0, skipped = 0 }) {
  return [passed && `${passed} passed`, failed && `${failed} failed`, skipped && `${skipped} skipped`].filter(Boolean).join(" · ");
}

function metaLine(run, hint, now) {
  if (!run || run.state === "empty") return hint;
  if (run.state === "running") return "running…";
  const parts = [];
  if (run.cmd) parts.push("$ " + run.cmd);
  if (typeof run.code === "number") parts.push("exit " + run.code);
  const counts = countsText(run);
  if (counts) parts.push(counts);
  if (typeof run.at === "number") parts.push(elapsedLabel(now - run.at) + " ago");
  return parts.join("  ·  ");
}

/** One check: its state, title and evidence id, what ran, its Run button, reason, cases and output. */
function CheckRow({ title, hint, run, busy, onRun, children }) {
  const state = run?.state ?? "empty";
  const cases = run?.cases ?? [];
  const out = String(run?.out ?? "");
  const failedWithoutCases = state === "fail" && !cases.length;
  return (
    <li className={"ck-row is-" + state}>
      <div className="ck-line">
        <span className="ck-icon" aria-hidden="true">{ICONS[state]}</span>
        <span className="ck-title"><b>{title}</b> <span className="ck-eid mono">{evidenceId(title)}</span></span>
        {onRun && (
          <button type="button" className="ck-run" disabled={busy || state === "running"} onClick={onRun} aria-label={(state === "fail" ? "Retry " : "Run ") + title}>
            {state === "fail" ? "Retry" : "Run"}
          </button>
        )}
      </div>
      <p className="ck-meta muted">{metaLine(run, hint, Date.now())}</p>
      {run?.reason && state !== "running" && <p className={"ck-reason" + (state === "fail" ? " is-fail" : "")}>{run.reason}</p>}
      {children}
      {cases.length > 0 && (
        <ul className="ck-cases">
          {cases.slice(0, MAX_CASES).map((c, i) => (
            <li key={i} className={"ck-case is-" + c.status}><span aria-hidden="true">{c.status === "skip" ? "○" : ICONS[c.status]}</span> {c.name}</li>
          ))}
        </ul>
      )}
      {out && state !== "running" && (
        <details className="ck-output" open={failedWithoutCases}>
          <summary>Output</summary>
          <pre tabIndex={0}>{out.slice(-OUTPUT_CHARS)}</pre>
        </details>
      )}
    </li>
  );
}

/** One of the panel's typed inputs (test, end-to-end and serve commands, the app's URL). */
function TypedInput({ checks, name, placeholder, label }) {
  return (
    <input className="ck-input" type="text" placeholder={placeholder} aria-label={label}
      value={checks.inputs[name]} onChange={(e) => checks.setInput(name, e.target.value)} />
  );
}

/** The agent's own test runs of one kind, newest first, one per command, and the test files it wrote. */
function AgentRuns({ work, kind }) {
  const runs = [];
  const seen = new Set();
  const tests = Array.isArray(work?.tests) ? work.tests : [];
  for (let i = tests.length - 1; i >= 0; i--) {
    const t = tests[i];
    if (t.kind !== kind || seen.has(t.cmd)) continue;
    seen.add(t.cmd);
    runs.push(t);
  }
  const written = (work?.files ?? []).filter((f) => f.op !== "delete" && isTestFile(f.path) && testFileKind(f.path) === kind).map((f) => f.path);
  if (!runs.length && !written.length) return null;
  return (
    <div className="ck-agent">
      {runs.length > 0 && (
        <ul className="ck-agent-runs">
          {runs.map((t) => {
            const status = t.status === "ran" ? "ran (no result reported)" : t.status === "running" ? "running…" : countsText(t) || t.status;
            return (
              <li key={t.cmd} className={"ck-agent-run is-" + t.status}>
                <span className="ck-icon" aria-hidden="true">{ICONS[t.status] ?? ""}</span> <span className="mono">$ {t.cmd}</span>{" "}
                <span className="muted">{status} · by the agent</span>
              </li>
            );
          })}
        </ul>
      )}
      {written.length > 0 && <p className="ck-written muted">Written: <span className="mono">{written.join(", ")}</span></p>}
    </div>
  );
}

function Claims({ claims }) {
  if (!claims.length) return null;
  return (
    <section className="ck-section ck-claims" aria-label="The agent says">
      <h3 className="plan-head">The agent says</h3>
      <ul>
        {claims.map((claim, i) => (
          <li key={i} className={"ck-claim is-" + claim.verdict}>
            <span className="ck-icon" aria-hidden="true">{CLAIM_ICONS[claim.verdict]}</span>
            <q>{claim.sentence}</q>
            {claim.topics.map((t) => (
              <Tooltip key={t.topic} text={CLAIM_TIPS[t.verdict]}>
                <span className={"chip ck-tag is-" + t.verdict} tabIndex={0}>{TOPIC_LABELS[t.topic]}: {t.verdict}</span>
              </Tooltip>
            ))}
          </li>
        ))}
      </ul>
    </section>
  );
}

// Past this many team checks only the rows in view are drawn: a project can name hundreds, each
// holding its output, and the tab must come up at once and stay smooth while other tasks stream.
const VIRTUAL_FROM = 40;
const ROW_ESTIMATE = 72;

/** The team checks' rows; a long list is drawn a window at a time inside the side panel's scroller. */
function TeamRows({ team, render }) {
  const list = useRef(null);
  const [scroller, setScroller] = useState(null);
  const long = team.length >= VIRTUAL_FROM;
  useLayoutEffect(() => {
    if (long) setScroller(list.current?.closest(".sp-panel") ?? null);
  }, [long]);
  const offset = () => {
    if (!scroller || !list.current) return 0;
    return list.current.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
  };
  const virtual = useVirtualizer({
    count: long ? team.length : 0, getScrollElement: () => scroller, estimateSize: () => ROW_ESTIMATE, overscan: 6,
    scrollMargin: long ? offset() : 0, getItemKey: (i) => team[i].id,
  });
  if (!long || !scroller) return <ul className="ck-rows" ref={list}>{(long ? team.slice(0, VIRTUAL_FROM) : team).map(render)}</ul>;
  const items = virtual.getVirtualItems();
  const margin = virtual.options.scrollMargin;
  return (
    <ul className="ck-rows ck-rows-virtual" ref={list} style={{ height: virtual.getTotalSize(), position: "relative" }}>
      {items.map((v) => (
        <div key={v.key} data-index={v.index} ref={virtual.measureElement} className="ck-slot" style={{ transform: `translateY(${v.start - margin}px)` }}>
          {render(team[v.index])}
        </div>
      ))}
    </ul>
  );
}

function ProofVideo({ proof, folder }) {
  const { head, stopped, video } = proofLines(proof, folder);
  return (
    <section className="ck-section ck-proof" aria-label="Proof video">
      <h3 className="plan-head">Proof video</h3>
      <p className={"ck-proof-head is-" + proof.verdict.toLowerCase()}>{head}</p>
      {stopped && <p className="ck-reason is-fail">{stopped}</p>}
      {video && <p className="ck-proof-video muted mono">{video}</p>}
    </section>
  );
}

const NO_LIVE_URL = { status: "none", url: null, detail: "" };
const events = (answer) => (Array.isArray(answer?.events) ? answer.events.map((e) => e?.event ?? e) : []);

/** The deployment's live URL, read each time the tab is shown; nothing when there is none or the read fails. */
function LiveUrlLine({ folder, active }) {
  const { value: check } = useRead(active && folder, () => deployApi.status(folder).then((answer) => liveUrlCheck(events(answer))), { fallback: NO_LIVE_URL, hold: true });
  if (check.status === "none" || !check.url) return null;
  return (
    <p className={"ck-live dp-check-" + check.status}>
      Live URL {check.status === "pass" ? "✓" : "⚠ not verified"}{" "}
      <a href={check.url} onClick={(e) => {
        e.preventDefault();
        openExternal(check.url);
      }}>{check.url}</a>
      {check.detail && " · " + check.detail}
    </p>
  );
}

function GatesConfirm({ confirmation, onConfirm }) {
  return (
    <div className="vemra-alert is-approval ck-confirm" role="group" aria-label="Confirm this project's check commands">
      <p className="ck-confirm-head"><b>Confirm this project's check commands</b></p>
      <p>Its .nestrel/gates.json asks to run these commands in the task's folder. They run only once you confirm them:</p>
      <ul className="ck-confirm-list">
        {confirmation.commands.map((c) => <li key={c} className="mono">$ {c}</li>)}
      </ul>
      {confirmation.error && <p className="ck-reason is-fail" role="alert">{confirmation.error}</p>}
      <button type="button" className="primary" onClick={onConfirm}>Confirm and run</button>
    </div>
  );
}

/**
 * The Checks tab of a task; `checks` is the task's `useTaskChecks`, held by the page that shows the
 * task, for the same `task`. Once the agent has stopped, `task` must be the live task, not a copy
 * that follows it, so that no verdict is weighed against a conversation a few lines behind the exit.
 */
export function ChecksTab({ task, checks: c, onOpenFile, onAsk, active = false }) {
  const quality = useQuality(task.workspace);
  const autoFix = useTaskRecord(autoFixRecord, task.id);
  const work = task.chat?.work;
  const { entry, rev } = c;
  const runs = entry.runs;
  const current = (id) => (runs[id] ? runs[id] : null);
  const busy = entry.busy;
  const claims = useMemo(() => evaluateClaims(claimText(task.chat), claimStates(runs, rev, quality)), [task.chat, runs, rev, quality]);
  const attention = taskAttention(task);
  const testsRun = runs.tests && (runs.tests.passed || runs.tests.failed) ? runs.tests : null;
  const summary = verificationSummary({ attentionKind: attention.kind, valState: c.val ?? "none", quality, tests: testsRun });
  const sentence = summarySentence({
    summary, claims, valState: c.val ?? "none", stale: checksStale(runs, rev), storedVerdict: task.verdict,
    hasRuns: Object.keys(runs).length > 0, exitCode: task.exitCode,
  });
  const run = (check) => (check ? () => c.runOne(check) : undefined);
  const find = (id) => c.checks.find((k) => k.id === id);
  const team = c.checks.filter((k) => k.team);
  const smokeActive = Boolean(c.gate("web-smoke"));
  const functionalGate = c.gate("functional");
  const typedFunctional = c.inputs.functionalCommand !== "";

  if (!task.workspace) return <p className="muted">This task has no folder to check.</p>;
  return (
    <div className="tab-checks">
      <div className={"ck-bar " + BAR_CLASS[summary.verification]}>
        <p className="ck-sentence" role="status">{sentence}</p>
        <div className="ck-bar-actions">
          <Tooltip text="Run the checks when the agent finishes a change">
            <label className="ck-auto">
              <input type="checkbox" checked={entry.auto} onChange={(e) => c.setAuto(e.target.checked)} /> auto
            </label>
          </Tooltip>
          <Tooltip text="When a check fails, ask the agent to fix it (at most 3 attempts, re-checked each time)">
            <label className="ck-auto ck-autofix">
              <input type="checkbox" checked={!autoFix?.off}
                onChange={(e) => autoFixRecord.change(task.id, (was) => ({ ...(was ?? {}), off: !e.target.checked }))} /> auto-fix
            </label>
          </Tooltip>
          <button type="button" className="primary ck-run-all" disabled={busy || !c.loaded} onClick={() => c.runAll()}>
            {busy ? "Running…" : "Run all"}
          </button>
        </div>
      </div>
      {c.confirmation && <GatesConfirm confirmation={c.confirmation} onConfirm={c.confirm} />}
      {!c.loaded && <Skeleton>Reading this project's checks…</Skeleton>}

      <QualitySection task={task} onOpenFile={onOpenFile} send={onAsk} />

      <Claims claims={claims} />

      {c.gate("tests") && (
        <section className="ck-section" aria-label="Unit tests">
          <h3 className="plan-head">Unit tests</h3>
          <ul className="ck-rows">
            <CheckRow title="Test suite" hint="Runs the project's tests" run={current("tests")} busy={busy} onRun={run(find("tests"))}>
              {(runs.tests?.needsCommand || c.inputs.testCommand !== "") && (
                <TypedInput checks={c} name="testCommand" placeholder="test command (e.g. npm test)" label="Test command" />
              )}
            </CheckRow>
          </ul>
          <AgentRuns work={work} kind="unit" />
        </section>
      )}

      <section className="ck-section" aria-label="Functional">
        <h3 className="plan-head">Functional</h3>
        <ul className="ck-rows">
          {smokeActive && c.url && (
            <CheckRow title="App starts and renders" hint="Serves the app headless and checks it mounted (no white screen)" run={current("web-smoke")} busy={busy} onRun={run(find("web-smoke"))} />
          )}
          {functionalGate && (
            <CheckRow title="End-to-end flow" hint={c.functional ? "Drives the real flow" : "Add the command that drives the real flow (e.g. npx playwright test)"}
              run={current("functional")} busy={busy} onRun={c.functional ? run(find("functional")) : undefined}>
              {(!c.functional || typedFunctional) && (
                <TypedInput checks={c} name="functionalCommand" placeholder="command that drives the real flow" label="End-to-end command" />
              )}
            </CheckRow>
          )}
        </ul>
        <AgentRuns work={work} kind="functional" />
      </section>

      {c.offersVisual && (
        <section className="ck-section" aria-label="Visual">
          <h3 className="plan-head">Visual</h3>
          <ul className="ck-rows">
            <CheckRow title="Screenshots" hint={c.url ? "Serves the app and captures it at desktop, tablet and mobile sizes" : "No web app detected — give the serve command and URL below to capture it"}
              run={current("visual")} busy={busy} onRun={c.url ? run(find("visual")) : undefined}>
              {(runs.visual?.shots ?? []).length > 0 && (
                <div className="ck-shots">
                  {runs.visual.shots.map((s) => (
                    <figure key={s.device} className="ck-shot">
                      <img src={s.data_uri} alt={`${s.device} screenshot`} />
                      <figcaption>{s.device} · {s.width}×{s.height}</figcaption>
                    </figure>
                  ))}
                </div>
              )}
            </CheckRow>
          </ul>
          <details className="ck-serve" open={!c.url}>
            <summary>Serve settings</summary>
            <TypedInput checks={c} name="serve" placeholder="serve command — e.g. npm run dev (blank if already running)" label="Serve command" />
            <TypedInput checks={c} name="url" placeholder="http://localhost:3000" label="App URL" />
          </details>
          <AgentRuns work={work} kind="visual" />
        </section>
      )}

      {work?.proof && <ProofVideo proof={work.proof} folder={task.workspace} />}

      {team.length > 0 && (
        <section className="ck-section" aria-label="Team checks">
          <h3 className="plan-head">Team checks</h3>
          <TeamRows team={team} render={(k) => (
            <CheckRow key={k.id} title={k.gate.label} hint={k.gate.command + (k.gate.blocking ? "" : " · advisory")} run={current(k.id)} busy={busy} onRun={run(k)} />
          )} />
        </section>
      )}

      <LiveUrlLine folder={task.cwd} active={active} />

      <p className="ck-note muted">Checks come from <code>.nestrel/gates.json</code> — disable, edit or add your own.</p>
    </div>
  );
}
