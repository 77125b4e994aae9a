// The task head's dot and label: where the task stands, with the checks' verdict when it matters.
import { attentionLabel } from "../tasks/attention.js";
import { verificationSummary } from "../taskpanel/checkVerdict.js";

const FINISHED = new Set(["idle", "done", "suggest", "asked"]);

/**
 * @param {object} attention the task's attention
 * @param {string} verdict the checks' verdict: none, running, unproven, validated or failed
 * @returns {{dot: string, label: string, verification: string}}
 */
export function taskStatus(attention, verdict = "none") {
  const { verification, valState: val, text } = verificationSummary({ attentionKind: attention.kind, valState: verdict });
  let shown = false;
  let dot;
  if (FINISHED.has(attention.kind)) {
    shown = true;
    dot = { verified: "ok", failed: "fail", unverified: "warn" }[verification];
  } else if (attention.kind === "your-turn") {
    shown = val !== "none";
    dot = verification === "failed" ? "fail" : "warn";
  } else {
    dot = { running: "run", paused: "paused", queued: "paused", failed: "fail" }[attention.kind] ?? "warn";
  }
  const head = attention.kind === "idle" ? "Finished" : attentionLabel(attention);
  return { dot, label: shown ? `${head} · ${text}` : head, verification };
}
