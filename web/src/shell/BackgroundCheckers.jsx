// The main window's invisible checkers, one per task: the same checks controller the Checks tab
// uses (its automatic runs and verdict), the security scan of each settled change, and the auto-fix
// loop that asks the agent to repair what fails, for every task whether it is on screen or not.
import { memo, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useEngine } from "../tasks/EngineProvider.jsx";
import { autoFixRecord, fixRecord, useTaskRecord } from "../tasks/qualityStores.js";
import { qualityRows } from "../tasks/checksStore.js";
import { autoFixFailures, autoFixPrompt, autoFixStep } from "../taskpanel/quality.js";
import { qualityApi } from "../taskpanel/taskPanelApi.js";
import { useRested } from "../taskpanel/useRested.js";
import { ended, myTurn, SETTLE_MS, settled, useTaskChecks } from "../taskpanel/useTaskChecks.js";

// What the checkers read of a task. A busy agent makes a new task record for each of its lines, and
// each closure a checker's render leaves behind (a scan's continuation, a timer, a memoised
// callback) keeps the record that render saw, with the conversation in it: megabytes for each busy
// task, held until the closure goes. The checkers get this much of the task instead, the same object
// while none of it changes, so that they also draw again only then.
function viewFacts(task) {
  const chat = task.chat;
  const work = chat?.work;
  const functional = Array.isArray(work?.tests) ? work.tests.filter((t) => t.kind === "functional" && t.cmd).at(-1)?.cmd ?? "" : "";
  return {
    id: task.id, workspace: task.workspace, exitCode: task.exitCode, status: task.status, repoGate: task.repoGate, verdict: task.verdict,
    chat: Boolean(chat), idle: chat?.idle, streaming: Boolean(chat?.streaming), pendingPerm: chat?.pendingPerm ?? null,
    work: Boolean(work), changeRev: work?.changeRev, changedTurn: work?.changedTurn, turns: work?.turns, functional,
  };
}

/**
 * The task as its checkers read it, `{facts, view}`: `was` itself when none of what they read
 * changed.
 */
export function checkerView(task, was) {
  const facts = viewFacts(task);
  if (was && Object.keys(facts).every((name) => Object.is(facts[name], was.facts[name]))) return was;
  const view = { id: facts.id, workspace: facts.workspace, exitCode: facts.exitCode, status: facts.status, repoGate: facts.repoGate, verdict: facts.verdict };
  if (facts.chat) {
    view.chat = { idle: facts.idle, streaming: facts.streaming, pendingPerm: facts.pendingPerm };
    if (facts.work) {
      const tests = facts.functional ? [{ kind: "functional", cmd: facts.functional }] : [];
      view.chat.work = { changeRev: facts.changeRev, changedTurn: facts.changedTurn, turns: facts.turns, tests };
    }
  }
  return { facts, view };
}

const canTakeMessage = (task) => !ended(task) && task.status !== "paused" && Boolean(task.chat?.idle);

/**
 * The security scan of the task's settled change: `{rev, done, summary}` of the last one started.
 * One scan runs at a time: a change the agent settles on meanwhile is scanned once it ends, so the
 * scans never pile up and an older answer never comes after a newer one.
 */
function useBackgroundScan(task, entry, rev, turn) {
  const [scan, setScan] = useState(null);
  const [running, setRunning] = useState(false);
  const mounted = useRef(true);
  useEffect(() => () => {
    mounted.current = false;
  }, []);
  const isSettled = settled(task);
  const rested = useRested(rev, SETTLE_MS, { steady: isSettled, now: ended(task) });
  const due = entry.auto && isSettled && rested === rev && rev > 0 && task.workspace && scan?.rev !== rev && !running;
  useEffect(() => {
    if (!due) return;
    const workspace = task.workspace;
    setScan({ rev, done: false, summary: null });
    setRunning(true);
    turn(task.id).then(async (mine) => {
      if (!mine) return;
      let summary = null;
      try {
        summary = await qualityApi.report(workspace, task.id, "security");
        qualityRows.setQuality(workspace, summary);
      } catch {
        summary = null;
      }
      if (mounted.current) setScan({ rev, done: true, summary });
      qualityApi.changed(workspace);
    }).catch(() => {}).finally(() => {
      if (mounted.current) setRunning(false);
    });
  }, [due, rev, task.id, task.workspace, turn]);
  return scan;
}

function useAutoFix(task, checks, scan, engine, turn) {
  const { entry, rev } = checks;
  const record = useTaskRecord(autoFixRecord, task.id);
  const fixes = useTaskRecord(fixRecord, task.id);
  const sending = useRef(false);
  const turns = task.chat?.work?.turns ?? 0;
  const scanned = rev === 0 || (scan?.rev === rev && scan.done);
  const ready = entry.auto && !record?.off && !entry.busy && entry.checkedRev === rev && settled(task) && scanned && canTakeMessage(task) && !fixes?.pending;
  const failures = ready ? autoFixFailures(checks.checks, entry.runs, rev, scan?.rev === rev ? scan.summary : null) : [];
  const ids = failures.map((f) => f.id).join("\n");
  const state = record?.state;
  useEffect(() => {
    if (sending.current) return;
    const step = autoFixStep(state, { settled: ready, turns, failures });
    if (step.do === "wait") return;
    if (step.do === "set") {
      autoFixRecord.change(task.id, (was) => ({ ...(was ?? {}), state: step.state }));
      return;
    }
    sending.current = true;
    turn(task.id).then(async (mine) => {
      if (!mine) return;
      autoFixRecord.change(task.id, (was) => ({
        ...(was ?? {}),
        state: { attempt: step.attempt, status: "fixing", sentTurn: turns, last: failures.map((f) => f.id), failing: failures.map((f) => f.label), reason: "" },
      }));
      await engine.sendFollow(task.id, autoFixPrompt(step.attempt, failures));
    }).catch(() => {}).finally(() => {
      sending.current = false;
    });
    // The failures are compared by their ids: a new list with the same ids is no new step.
  }, [ready, turns, ids, state, task.id, engine, turn]);
}

const BackgroundChecker = memo(function BackgroundChecker({ task, engine, turn }) {
  const checks = useTaskChecks(task, { turn });
  const { entry, val } = checks;
  const reports = entry.busy || typeof entry.checkedRev === "number" || Object.keys(entry.runs).length > 0;
  useEffect(() => {
    if (val && reports) engine.setVerdict(task.id, val);
  }, [val, reports, engine, task.id]);
  const scan = useBackgroundScan(task, entry, checks.rev, turn);
  useAutoFix(task, checks, scan, engine, turn);
  return null;
});

/** One checker per task of the window's engine; `turn` says whether automatic work is this window's. */
export function BackgroundCheckers({ turn = myTurn }) {
  const engine = useEngine();
  const tasks = useSyncExternalStore(engine.subscribe, engine.getTasks);
  const views = useRef(new Map());
  const kept = new Map();
  const checkers = tasks.filter((t) => t.workspace).map((t) => {
    const seen = checkerView(t, views.current.get(t.id));
    kept.set(t.id, seen);
    return <BackgroundChecker key={t.id} task={seen.view} engine={engine} turn={turn} />;
  });
  views.current = kept;
  return checkers;
}
