// The task side panel's commands, each named once, with their answers in the shape the tabs use.
// (The checks run through the `call` their hook is given: see checkRun.js.)
import { callCommand, emitPageEvent, errorText, onEvent } from "../bridge/index.js";
import { parseDiff } from "./changes.js";
import { readQualityReport } from "./checkVerdict.js";
import { readSpecView } from "./specView.js";
import { readHandoffAnswer } from "./handoff.js";

const EMPTY_HANDOFF = { session: null, handoff: null, reviewed: false, plan: null };

export const taskPanelApi = {
  /** The unified diff of the task's working tree as text (null counts as empty). */
  diffText: (cwd, touched) => callCommand("task_diff", { cwd, touched }).then((text) => String(text ?? "")),
  /**
   * The task's diff as entries; once the task was applied and its copy removed (an empty diff and a
   * merge commit), the merged result read from that commit, `merged` telling which.
   */
  async diff(cwd, touched, mergeSha) {
    const text = await taskPanelApi.diffText(cwd, touched);
    if (String(text ?? "").trim() || !mergeSha) return { entries: parseDiff(text), merged: false };
    let mergedText = "";
    try {
      mergedText = await callCommand("task_diff", { cwd, touched, mergeSha });
    } catch {
      mergedText = "";
    }
    return { entries: parseDiff(mergedText), merged: Boolean(String(mergedText ?? "").trim()) };
  },
  /** The agent's handoff of the change; a failure reads as none. */
  handoff: (cwd, session) => callCommand("task_handoff", { cwd, session: session ?? null }).then(readHandoffAnswer, () => EMPTY_HANDOFF),
  markHandoffRead: (session, handoffId, via) => callCommand("task_handoff_reviewed", { session, handoffId, via }),
  /** The low-disk warning for the workspace, or null. */
  /** The validated view of the spec `target` (a flow id or a SPEC.md path); a failure or no view is a failure. */
  specView: (cwd, target) => callCommand("spec_view", { cwd, target }).then((answer) => {
    const view = readSpecView(answer);
    if (!view) throw new Error("no spec view");
    return view;
  }),
  specClarify: (cwd, flowId, qid, answer) => callCommand("spec_clarify", { cwd, flowId, qid, answer }),
  specAnswer: (cwd, flowId, answer) => callCommand("spec_answer", { cwd, flowId, answer }),
  freeSpaceWarning: (workspace) => callCommand("hygiene_free_space", { repo: workspace }).then((answer) => (typeof answer === "string" && answer ? answer : null)),
};

/** The quality ledger and the scanners it runs. */
export const qualityApi = {
  /** The workspace's ledger (with `run`, after running that part); a text that is no summary is a failure. */
  async report(cwd, taskId, run) {
    const args = { cwd, scope: "task:" + taskId };
    if (run) args.run = run;
    const summary = readQualityReport(await callCommand("quality_report", args));
    if (!summary) throw new Error("the agent did not return a quality summary");
    return summary;
  },
  /** Tells every window's Quality sections of the workspace to read its ledger again. */
  changed: (cwd) => emitPageEvent("quality-changed", { cwd }),
  onChanged: (cwd, then) => onEvent("quality-changed", ({ payload }) => payload?.cwd === cwd && then()),
  decisions: () => callCommand("scanner_decisions", {}),
  install: (tool) => callCommand("scanner_install", { tool }),
  skip: (tool) => callCommand("scanner_skip", { tool }),
  onInstallOutput: (line) => onEvent("scanner-install-output", ({ payload }) => {
    if (payload && typeof payload.tool === "string" && typeof payload.line === "string") line(payload.tool, payload.line);
  }),
  errorText,
};

