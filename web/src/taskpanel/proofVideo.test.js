import { describe, expect, it } from "vitest";
import { reduceWork } from "../tasks/work.js";
import { proofLines } from "./proofVideo.js";

const proofOf = (event) => reduceWork(null, { type: "proof_video", ...event }).proof;

describe("the proof video record", () => {
  it.each([
    ["an unknown verdict", { verdict: "MAYBE", decision: "recorded" }, undefined],
    ["an unknown decision", { verdict: "PASS", decision: "made" }, undefined],
    ["the words alone", { verdict: "PASS", decision: "recorded", detail: 3, why: "", steps: { passed: 2 } }, { verdict: "PASS", decision: "recorded", detail: "" }],
    ["everything", {
      verdict: "FAIL", decision: "recorded", detail: "d", source: "dsl", steps: { passed: 2, total: 3 },
      video: { path: "/ws/t/.nestrel/proof/run.webm", sha256: "0123456789abcdef00", bytes: 5 }, failed: { step: 3, criterion: "the cart shows 1 item", error: "timeout" },
    }, {
      verdict: "FAIL", decision: "recorded", detail: "d", source: "dsl", steps: { passed: 2, total: 3 },
      video: { path: "/ws/t/.nestrel/proof/run.webm", sha256: "0123456789abcdef00", bytes: 5 }, failed: { step: 3, criterion: "the cart shows 1 item", error: "timeout" },
    }],
    ["a video without its hash", { verdict: "PASS", decision: "reused", video: { path: "a.webm" }, failed: { criterion: "x" } }, { verdict: "PASS", decision: "reused", detail: "" }],
  ])("keeps %s as it should", (_, event, proof) => {
    expect(proofOf(event)).toEqual(proof);
  });

  it.each([
    [{ verdict: "PASS", decision: "reused", detail: "", source: "routes", steps: { passed: 4, total: 4 }, video: { path: "/ws/t/p/run.webm", sha256: "abcdef0123456789" } },
      { head: "Proof video recorded · 4/4 steps · walkthrough, no interaction · already recorded for this change", stopped: "", video: "p/run.webm · sha256 abcdef012345" }],
    [{ verdict: "FAIL", decision: "recorded", detail: "", label: "checkout", failed: { step: 2, criterion: "the total updates", error: "no such button" } },
      { head: "Proof video: a step did not do what its criterion says · checkout", stopped: "Stopped at step 2: the total updates (no such button)", video: "" }],
    [{ verdict: "NOT_APPLICABLE", decision: "skipped", detail: "only the README changed" },
      { head: "No proof video needed — this change touches no UI", stopped: "", video: "only the README changed" }],
    [{ verdict: "UNKNOWN", decision: "unknown", detail: "", source: "test" }, { head: "No proof video · from the acceptance tests", stopped: "", video: "" }],
  ])("reads %j", (proof, lines) => {
    expect(proofLines(proof, "/ws/t")).toEqual(lines);
  });
});
