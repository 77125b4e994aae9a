// The Quality section of the Checks tab: the task's quality ledger (code review, adversarial review,
// security scan), each row run on request, the scanners the scan lacks offered for install once
// the user says so, and security findings sent to the agent to fix, each fix judged by a re-scan.
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { qualityRows } from "../tasks/checksStore.js";
import { autoFixRecord, fixRecord, scannerStore, useScanners, useTaskRecord } from "../tasks/qualityStores.js";
import { ConfirmDialog } from "../ui/ConfirmDialog.jsx";
import { elapsedLabel } from "../tasks/work.js";
import { qualityLine, qualityRowLabel } from "./checkVerdict.js";
import {
  INSTALL_LINES, RUNNABLE, autoFixLine, findingPlace, fixBlocked, installCommands, ledgerRows, missingScanners, outcomeNote,
  rowDetail, rowEngines, scannerHint, stateIcon, stateWord,
} from "./quality.js";
import { qualityApi } from "./taskPanelApi.js";
import { useSecurityFixes } from "./useSecurityFixes.js";

const ICONS = { pass: "✓", fail: "✗", running: "", empty: "○", ran: "•" };
const FIX_WORDS = { in_progress: "fixing…", done: "fixed ✓" };

function ScannerHints({ row, scanners, onInstall, onSkip }) {
  const tools = missingScanners(row);
  if (!tools.length) return null;
  return (
    <ul className="q-hints">
      {tools.map((tool) => {
        const hint = scannerHint(tool, {
          decision: scanners.decisions[tool.name], lines: scanners.live[tool.name], inflight: scanners.inflight.includes(tool.name),
        });
        return (
          <li key={tool.name} className={"q-hint is-" + hint.tone} data-tool={tool.name}>
            <span className="q-hint-text">{hint.text}</span>
            {hint.offer && installCommands(tool.name).length > 0 && (
              <button type="button" className="q-install" onClick={() => onInstall(tool)}>Install</button>
            )}
            {hint.offer && <button type="button" className="q-skip" onClick={() => onSkip(tool)}>Skip</button>}
          </li>
        );
      })}
    </ul>
  );
}

function FindingLine({ finding, security, fix, ledgerFixed, blocked, disabled, onFix, onOpen }) {
  const place = findingPlace(finding);
  const open = (finding.outcome ?? "open") === "open";
  const shownFix = fix && !(fix.state === "done" && ledgerFixed) ? fix : null;
  const fixable = security && open && onFix && (!fix || fix.state === "failed");
  return (
    <li className={"q-finding sev-" + finding.severity}>
      <span className={"chip q-sev sev-" + finding.severity}>{finding.severity}</span>{" "}
      {finding.file && onOpen ? (
        <Tooltip text="Open in Changes">
          <button type="button" className="linkbtn q-place mono" onClick={() => onOpen(finding.file, finding.line ?? null)}>{place}</button>
        </Tooltip>
      ) : <span className="q-place mono">{place}</span>}{" "}
      <b>{finding.rule}</b> {finding.message}{" "}
      <span className="q-outcome muted">{String(finding.outcome ?? "open").replaceAll("_", " ")}</span>
      {security && shownFix && (
        <span className={"q-fix is-" + shownFix.state}> {shownFix.state === "failed" ? "failed: " + shownFix.reason : FIX_WORDS[shownFix.state]}</span>
      )}
      {fixable && (
        <Tooltip text={blocked}>
          <button type="button" className="q-fix-btn" disabled={disabled} onClick={() => onFix([finding])}>{fix?.state === "failed" ? "Retry fix" : "Fix"}</button>
        </Tooltip>
      )}
      {finding.evidence && (
        <p className="q-evidence muted">{finding.outcome === "accepted_risk" && finding.accepted_by ? `accepted by ${finding.accepted_by}: ${finding.evidence}` : finding.evidence}</p>
      )}
    </li>
  );
}

const Row = memo(function Row({ row, busy, since, now, scanners, fixes, blocked, disabled, onRun, onInstall, onSkip, onFix, onOpen }) {
  // Open by default while the row has findings, until the user folds or unfolds it.
  const [toggled, setToggled] = useState(null);
  const open = toggled ?? row.state === "findings";
  const running = busy === row.kind || busy === "all";
  const detail = rowDetail(row);
  const engines = rowEngines(row);
  const meta = (running ? "Running…" + (since ? " " + elapsedLabel(now - since) : "") : stateWord(row.state)) + (detail ? " · " + detail : "") + (engines ? " · " + engines : "");
  const security = row.kind === "security";
  const findings = Array.isArray(row.findings) ? row.findings : [];
  const fixMap = fixes?.fixes ?? {};
  const unfixed = security ? findings.filter((f) => (f.outcome ?? "open") === "open" && fixMap[f.id]?.state !== "in_progress" && fixMap[f.id]?.state !== "done") : [];
  const icon = running ? "running" : stateIcon(row.state);
  return (
    <li className={"q-row is-" + icon} data-kind={row.kind}>
      <div className="q-line">
        <button type="button" className="q-toggle" aria-expanded={open} onClick={() => setToggled(!open)}>
          <span className="ck-icon" aria-hidden="true">{ICONS[icon]}</span> <b>{qualityRowLabel(row.kind)}</b>
        </button>
        <span className="q-meta muted">{meta}</span>
        {RUNNABLE.has(row.kind) && (
          <button type="button" className="q-run" disabled={Boolean(busy)} onClick={() => onRun(row.kind)}>{running ? "Running…" : "Run"}</button>
        )}
      </div>
      {open && (
        <div className="q-body">
          {security && <ScannerHints row={row} scanners={scanners} onInstall={onInstall} onSkip={onSkip} />}
          {security && onFix && unfixed.length > 0 && (
            <div className="q-fixbar">
              {unfixed.length > 1 && <button type="button" disabled={disabled} onClick={() => onFix(unfixed)}>Fix all ({unfixed.length})</button>}
              <span className="muted">{blocked || "the agent patches them in this task — you see the change in Changes and the checks re-run"}</span>
            </div>
          )}
          {findings.length > 0 && (
            <ul className="q-findings">
              {findings.map((f) => (
                <FindingLine key={f.id} finding={f} security={security} fix={fixMap[f.id]} ledgerFixed={f.outcome === "fixed"}
                  blocked={blocked} disabled={disabled} onFix={onFix} onOpen={onOpen} />
              ))}
            </ul>
          )}
        </div>
      )}
    </li>
  );
});

/** The note and its tone after a run; a one-second tick while something runs. */
function useTicker(on) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return undefined;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [on]);
  return on ? now : Date.now();
}

/**
 * @param {{task: object, onOpenFile?: (path: string, line: number | null) => void,
 *   send?: (text: string) => Promise<void> | void}} props  `send` messages the agent; without it
 *   no Fix is offered.
 */
export function QualitySection({ task, onOpenFile, send }) {
  const workspace = task.workspace;
  const rev = task.chat?.work?.changeRev ?? 0;
  const { value: summary, error, set, reload } = useRead(workspace && [workspace, task.id, rev, task.exitCode ?? null], async () => {
    const found = await qualityApi.report(workspace, task.id);
    qualityRows.setQuality(workspace, found);
    return found;
  }, { keep: true, hold: true });
  const [busy, setBusy] = useState(null);
  const [note, setNote] = useState(null);
  const now = useTicker(Boolean(busy));
  const scanners = useScanners();
  const [asking, setAsking] = useState(null);
  const autoFix = useTaskRecord(autoFixRecord, task.id);

  useEffect(() => (workspace ? qualityApi.onChanged(workspace, reload) : undefined), [workspace, reload]);
  useEffect(() => {
    scannerStore.load(qualityApi);
  }, []);

  const busyRef = useRef(null);
  const runKind = useCallback(async (kind) => {
    if (busyRef.current) return { error: "another quality run is under way" };
    busyRef.current = { kind, since: Date.now() };
    setBusy(busyRef.current);
    setNote(null);
    let outcome;
    try {
      const found = await qualityApi.report(workspace, task.id, kind);
      qualityRows.setQuality(workspace, found);
      set(found);
      outcome = { summary: found };
    } catch (failure) {
      outcome = { error: errorText(failure) };
    } finally {
      busyRef.current = null;
      setBusy(null);
      qualityApi.changed(workspace);
    }
    setNote(outcomeNote(kind, outcome.summary, outcome.error));
    return outcome;
  }, [workspace, task.id, set]);

  const fixes = useSecurityFixes(task, { send, rescan: () => runKind("security"), busy: Boolean(busy) });
  const rows = ledgerRows(summary);
  const hintFor = (tool) => tool.install_hint;
  const install = async (tool) => {
    setAsking(null);
    const decision = await scannerStore.install(qualityApi, tool.name, hintFor(tool), INSTALL_LINES);
    if (decision?.state === "installed") runKind("security");
  };
  const autoLine = autoFix?.off ? "" : autoFixLine(autoFix?.state);
  const continueAutoFix = () => autoFixRecord.change(task.id, (was) => ({ ...(was ?? {}), state: { attempt: 0, status: "idle", sentTurn: 0, last: [], failing: [], reason: "" } }));

  return (
    <section className="ck-section q-section" aria-label="Quality">
      <div className="q-head">
        <h3 className="plan-head">Quality</h3>
        <button type="button" className="q-run-all" disabled={Boolean(busy)} onClick={() => runKind("all")}>{busy?.kind === "all" ? "Running…" : "Run all"}</button>
      </div>
      {error && <p className="q-error" role="alert">Quality ledger unavailable: {error}</p>}
      {note && <p className={"q-note " + (note.ok ? "ok" : "bad")} role="status">{note.text}</p>}
      {autoLine && (
        <p className="q-autofix">
          {autoLine}
          {autoFix?.state?.status === "stopped" && <button type="button" className="q-autofix-go" onClick={continueAutoFix}>⚡ Continue auto-fix</button>}
        </p>
      )}
      {summary && <p className="q-line-all muted">{qualityLine(summary)}</p>}
      <ul className="q-rows">
        {rows.map((row) => (
          <Row key={row.kind} row={row} busy={busy?.kind ?? null} since={busy?.since} now={now} scanners={scanners}
            fixes={fixes.entry} blocked={fixes.blocked} disabled={fixes.disabled} onRun={runKind} onInstall={setAsking}
            onSkip={(tool) => scannerStore.skip(qualityApi, tool.name, hintFor(tool))}
            onFix={send ? fixes.request : undefined} onOpen={onOpenFile} />
        ))}
      </ul>
      {asking && (
        <ConfirmDialog title={`Install ${asking.name}?`} confirmLabel="Install" className="q-install-ask"
          onCancel={() => setAsking(null)} onConfirm={() => install(asking)}
          body={(
            <>
              <p>Vemra installs {asking.name} for you, in your user account (no admin), by running:</p>
              <ul className="q-install-commands">
                {installCommands(asking.name).map((c, i) => <li key={c} className="mono">{i > 0 ? "if that is not there: " : ""}$ {c}</li>)}
              </ul>
              <p>Afterwards it checks that {asking.name} answers and runs Security again with it.</p>
            </>
          )} />
      )}
    </section>
  );
}
