// The task head's dot and label: where the task stands, with the checks' verdict when it matters.
import { attentionLabel } from "../tasks/attention.js";

const FINISHED = new Set(["idle", "done", "suggest", "asked"]);
const WHY_UNVERIFIED = { none: "checks not run", unproven: "no check applies", running: "running checks…" };

/**
 * @param {object} attention the task's attention
 * @param {string} verdict the checks' verdict: none, running, unproven, validated or failed
 * @returns {{dot: string, label: string, verification: string}}
 */
export function taskStatus(attention, verdict = "none") {
  const val = attention.kind === "done" && verdict === "running" ? "none" : verdict;
  const verification = val === "failed" ? "failed" : val === "validated" ? "verified" : "unverified";
  let text;
  if (verification === "verified") text = "verified";
  else if (verification === "failed") text = "checks failed";
  else if (val === "running") text = "running checks…";
  else text = `unverified (${WHY_UNVERIFIED[val] ?? WHY_UNVERIFIED.none})`;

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
