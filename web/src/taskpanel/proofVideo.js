// The Checks tab's words for the agent's proof video record.

const HEADINGS = {
  PASS: "Proof video recorded",
  FAIL: "Proof video: a step did not do what its criterion says",
  NOT_APPLICABLE: "No proof video needed — this change touches no UI",
};
const SOURCES = { routes: "walkthrough, no interaction", test: "from the acceptance tests", dsl: "acceptance steps" };

/** The path relative to the task folder when it lies inside it. */
function relative(path, folder) {
  const base = String(folder ?? "").replace(/\/+$/, "");
  return base && path.startsWith(base + "/") ? path.slice(base.length + 1) : path;
}

/** The record's lines: the head line, the stop line (or ""), and the video line (or the detail). */
export function proofLines(proof, folder) {
  let head = HEADINGS[proof.verdict] ?? "No proof video";
  if (proof.steps) head += ` · ${proof.steps.passed}/${proof.steps.total} steps`;
  const kind = proof.label ?? SOURCES[proof.source];
  if (kind) head += " · " + kind;
  if (proof.decision === "reused") head += " · already recorded for this change";
  const stopped = proof.failed ? `Stopped at step ${proof.failed.step}: ${proof.failed.criterion}` + (proof.failed.error ? ` (${proof.failed.error})` : "") : "";
  const video = proof.video ? `${relative(proof.video.path, folder)} · sha256 ${proof.video.sha256.slice(0, 12)}` : proof.detail;
  return { head, stopped, video };
}
