// A task's checks controller: the gate lists of its workspace, the web facts and the typed inputs,
// running one check or all of them, the automatic pass when the agent finishes a change, and the
// verdict they come to.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { callCommand, currentWindowLabel, errorText, mainWindowAlive } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { checksStore, useChecks } from "../tasks/checksStore.js";
import { applicableChecks, functionalCommand } from "./checkGates.js";
import { confirmGates, GATES_UNCONFIRMED, readGates, runOneCheck } from "./checkRun.js";
import { valState } from "./checkVerdict.js";
import { useRested } from "./useRested.js";

const SETTLED = new Set(["validated", "failed"]);
// How long a running agent stays settled on a change before the change's own work (its gate lists,
// its security scan) starts. A busy agent settles between two of its lines for a frame or two.
export const SETTLE_MS = 500;

/** The key of the task's last change: automatic runs happen once per key; null means no change yet. */
export function changeKey(task) {
  const work = task.chat?.work;
  if (!work) return task.id;
  return work.changedTurn > 0 ? `${task.id}:${work.changedTurn}` : null;
}

/** Whether the agent has exited: its last change is final. */
export const ended = (task) => task.exitCode !== null && task.exitCode !== undefined;

/** Whether the agent is done with its change for now: exited cleanly, or idle with nothing pending. */
export function settled(task) {
  if (task.repoGate) return false;
  if (task.exitCode === 0) return true;
  const chat = task.chat ?? {};
  return !ended(task) && Boolean(chat.idle) && !chat.streaming && !chat.pendingPerm;
}

/** Whose turn an automatic run is: the main window's, or a task window's own when no main window is open. */
export async function myTurn(taskId, label = currentWindowLabel(), alive = mainWindowAlive) {
  if (label === "main") return true;
  if (label !== "task-" + taskId) return false;
  return !(await alive());
}

/** The keys this window ran automatically, per task. */
export class AutoRuns {
  constructor() {
    this.keys = new Map();
  }

  /** Remembers the key; answers whether it is new, and whether it is the first seen for the task. */
  note(task, key) {
    const had = this.keys.has(task);
    if (had && this.keys.get(task) === key) return null;
    this.keys.set(task, key);
    return { first: !had };
  }
}
export const autoRuns = new AutoRuns();

const NO_FACTS = Object.freeze({ dir: "", serve: "", url: "" });
const NO_GATES = Object.freeze([]);

/**
 * The checks of a task: what applies, their runs and the verdict (`val`, null until the gate lists
 * are read). The page that shows the task holds it, so that its head draws the verdict the Checks
 * tab draws; the answer stays the same object while nothing in it changes.
 */
export function useTaskChecks(task, { call = callCommand, store = checksStore, auto = autoRuns, turn = myTurn } = {}) {
  const entry = useChecks(task.id, store);
  const workspace = task.workspace;
  const work = task.chat?.work;
  const rev = work?.changeRev ?? 0;
  const key = changeKey(task);
  const [inputs, setInputs] = useState({ testCommand: "", functionalCommand: "", serve: "", url: "" });

  // The gates are read again for each change the agent settles on; the last lists stay on the tab
  // until the new ones come, and each answer says which change it was read for, so the automatic
  // pass waits for the lists of the change it runs for. An agent that ends a turn and goes straight
  // on makes one change after another that nobody checks: reading the gates of each (the
  // organisation's policy starts a program) would keep a core busy while it floods.
  const isSettled = settled(task);
  const listKey = useRested(key, SETTLE_MS, { steady: isSettled, now: ended(task) });
  const gatesRead = useRead(workspace && [workspace, listKey], () => readGates(call, workspace).then((answer) => ({ ...answer, key: listKey, workspace })), { hold: true });
  const loaded = gatesRead.value;
  const { set: setLoaded, reload } = gatesRead;

  const facts = loaded?.facts ?? NO_FACTS;
  const url = inputs.url.trim() || facts.url;
  const serve = inputs.serve.trim() || facts.serve;
  const gates = loaded ? (url ? loaded.lists.web : loaded.lists.detected) : NO_GATES;
  const functional = functionalCommand(inputs.functionalCommand, gates.find((g) => g.id === "functional"), work);
  const checks = useMemo(() => applicableChecks(gates, { url, functional }), [gates, url, functional]);
  const val = loaded ? valState(checks, entry, rev) : null;

  // The latest of everything a run reads, so that a pass started earlier runs what applies now.
  const latest = useRef();
  latest.current = { checks, rev, key, inputs: { workspace, dir: facts.dir, serve, url, testCommand: inputs.testCommand, functionalCommand: functional } };

  // A check's results carry the revision noted before it ran (for a pass, before the pass began),
  // so a change the agent makes meanwhile leaves them stale rather than wrongly current.
  const runOne = useCallback(async (check, noted) => {
    const { rev: current, inputs: now } = latest.current;
    const at = noted ?? current;
    store.recordRun(task.id, check.id, { state: "running", rev: at });
    const result = await runOneCheck(call, check, now);
    // The label goes with the result, so that a view without the check list (Apply's question
    // about failed checks) names it as the Checks tab does.
    store.recordRun(task.id, check.id, { ...result, rev: at, at: Date.now(), label: check.label });
  }, [call, store, task.id]);

  // A pass counts as the automatic one of the change it starts at, so that the lists of that change
  // coming after a pass the user started (Confirm and run, Run all) do not start it again.
  const runAll = useCallback(() => store.runExclusive(task.id, async () => {
    const { checks: list, rev: at, key: change } = latest.current;
    if (change !== null) auto.note(task.id, change);
    for (const check of list) await runOne(check, at);
    store.update(task.id, () => ({ checkedRev: at }));
  }), [store, task.id, runOne, auto]);

  const setAuto = useCallback((on) => store.update(task.id, () => ({ auto: on })), [store, task.id]);

  const ready = Boolean(loaded && loaded.key === key && loaded.workspace === workspace);
  useEffect(() => {
    if (!entry.auto || !isSettled || !ready || key === null) return;
    const seen = auto.note(task.id, key);
    if (!seen || (seen.first && SETTLED.has(task.verdict))) return;
    turn(task.id).then((mine) => mine && runAll());
  }, [entry.auto, isSettled, ready, key, auto, task.id, task.verdict, runAll, turn]);

  const confirmation = loaded?.confirmation;
  const unconfirmed = Boolean(confirmation && !confirmation.confirmed) || checks.some((c) => entry.runs[c.id]?.unconfirmed && entry.runs[c.id].rev === rev);
  const [confirmError, setConfirmError] = useState("");
  const confirm = useCallback(async () => {
    setConfirmError("");
    try {
      await confirmGates(call, workspace, confirmation?.sha256 ?? "");
    } catch (failure) {
      setConfirmError(errorText(failure).replace(GATES_UNCONFIRMED + ": ", ""));
      reload();
      return;
    }
    setLoaded((was) => (was ? { ...was, confirmation: { ...was.confirmation, confirmed: true } } : was));
    reload();
    runAll();
  }, [call, workspace, confirmation, runAll, setLoaded, reload]);

  const setInput = useCallback((name, value) => setInputs((was) => ({ ...was, [name]: value })), []);
  const commands = confirmation?.commands;
  return useMemo(() => ({
    loaded: Boolean(loaded), gates, checks, entry, rev, val, facts, inputs, url, serve, functional,
    setInput, runOne, runAll, setAuto,
    offersVisual: Boolean(loaded?.lists.web.some((g) => g.id === "visual")),
    gate: (id) => gates.find((g) => g.id === id),
    confirmation: unconfirmed ? { commands: commands ?? [], error: confirmError } : null,
    confirm,
  }), [loaded, gates, checks, entry, rev, val, facts, inputs, url, serve, functional, setInput, runOne, runAll, setAuto, unconfirmed, commands, confirmError, confirm]);
}
