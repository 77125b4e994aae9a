// The tech board's second opinion on an answer: the request sent to the service and the lines
// its verdict is shown as.
import { errorText } from "../bridge/index.js";

const ARTIFACT_LIMIT = 190000;

export const BOARD_BUSY_TEXT = "The tech board is reviewing…";

export function boardRequest(question, answer) {
  const artifact = [
    "A developer asked about this codebase (read-only ask mode) and wants the tech board's view.",
    "",
    "Question:",
    question,
    "",
    "Ask-mode answer (citations checked syntactically):",
    answer,
  ].join("\n");
  return {
    artifact_kind: "adr",
    artifact: artifact.slice(0, ARTIFACT_LIMIT),
    sections: [],
    claim_ids: [],
    boards: ["tech"],
    pass_rule: { min_verdict: "approve_with_changes", block_on: [] },
  };
}

/** The board's verdict as text lines, or why it could not review. */
export function boardVerdictText(answer) {
  const verdict = answer && typeof answer === "object" ? answer.overall_verdict : undefined;
  if (typeof verdict !== "string" || !verdict || answer.failed === true) {
    const reason = typeof answer?.reason === "string" && answer.reason ? answer.reason : "no verdict returned";
    return "Tech board could not review: " + reason;
  }
  const findings = (Array.isArray(answer.must_fix) ? answer.must_fix : []).slice(0, 5).map((f) => {
    const severity = typeof f?.severity === "string" && f.severity ? f.severity : "note";
    return `• ${severity}: ${typeof f?.claim === "string" ? f.claim : ""}`;
  });
  return ["Tech board: " + verdict.replace(/_/g, " "), ...findings].join("\n");
}

export const boardFailureText = (failure) => "Tech board could not review: " + errorText(failure);
