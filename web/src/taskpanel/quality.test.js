import { describe, expect, it } from "vitest";
import { SharedTaskRecord } from "../tasks/qualityStores.js";
import {
  autoFixFailures, autoFixLine, autoFixPrompt, autoFixStep, judgeRescan, outcomeNote, rowDetail, rowEngines, scannerHint, securityFixPrompt,
} from "./quality.js";

const row = (kind, state, extra = {}) => ({ kind, state, not_run_reason: "", models: [], tools: [], findings: [], counts: {}, ...extra });
const finding = (id, extra = {}) => ({ id, tool: "semgrep", severity: "high", file: "src/a.js", line: 12, rule: "xss", message: "unescaped output", outcome: "open", ...extra });

describe("a quality row's words", () => {
  it.each([
    [row("code_review", "not_run"), "manual — press Run to review the change (a metered model call; it does not run on its own)"],
    [row("adversarial", "not_run"), "manual — press Run to challenge the open findings (a metered model call; it does not run on its own)"],
    [row("security", "not_run", { not_run_reason: "not_installed" }), "not installed"],
    [row("adversarial", "clean", { counts: { refuted: 2, stands: 1 } }), "2 refuted · 1 stands"],
    [row("security", "findings", { counts: { open: 3, high: 1, low: 2, fixed: 1 } }), "3 open (1 high, 2 low) · 1 fixed"],
    [row("security", "partial", { tools: [{ name: "gitleaks", ran: false }] }), "gitleaks not run"],
    [row("security", "clean"), "no findings"],
  ])("detail of %j", (given, detail) => {
    expect(rowDetail(given)).toBe(detail);
  });

  it("names the models, else the tools", () => {
    expect(rowEngines(row("code_review", "clean", { models: [{ alias: "reviewer", model_id: "m-1" }] }))).toBe("reviewer (m-1)");
    expect(rowEngines(row("security", "partial", { tools: [
      { name: "semgrep", ran: true, version: "1.50" }, { name: "gitleaks", ran: false, not_run_reason: "not_installed" }, { name: "pip-audit", ran: false },
    ] }))).toBe("semgrep 1.50 · gitleaks not installed · pip-audit not run");
  });

  it.each([
    ["all", null, "Error: agent exited 2", "All checks could not run: agent exited 2", false],
    ["security", null, "", "Security could not run: no summary came back", false],
    ["all", { rows: [], run: { complete: false, not_run: ["code_review"], errors: ["semgrep"] } }, undefined, "All checks ran — incomplete: code review did not run, semgrep errored", false],
    ["security", { rows: [row("security", "clean")], run: { complete: true, notes: ["a", "b"] } }, undefined, "Security ran — clean · no findings — a; b", true],
    ["all", { rows: [] }, undefined, "All checks ran", true],
  ])("the note after running %s", (kind, summary, error, text, ok) => {
    expect(outcomeNote(kind, summary, error)).toEqual({ text, ok });
  });
});

describe("a missing scanner's hint", () => {
  const tool = { name: "semgrep", ran: false, install_hint: "pipx install semgrep" };
  it.each([
    [{}, "semgrep is not installed — pipx install semgrep", "warn", true],
    [{ inflight: true, lines: [] }, "semgrep: Vemra is installing it (per user, no admin)", "running", false],
    [{ inflight: true, lines: ["$ pipx install semgrep", "installed package semgrep 1.50"] }, "semgrep: Vemra is installing it (per user, no admin) — installed package semgrep 1.50", "running", false],
    [{ decision: { state: "installed", version: "1.50", at: 1 } }, "semgrep 1.50 installed by Vemra ✓ — Security runs again with it", "ok", false],
    [{ decision: { state: "skipped", reason: "pipx exited 1", enable: "pipx install semgrep", at: 1 } }, "skipped: pipx exited 1 — to enable it later, run `pipx install semgrep`, then run Security again", "muted", false],
  ])("with %j", (given, text, tone, offer) => {
    expect(scannerHint(tool, given)).toEqual({ text, tone, offer });
  });
});

describe("the messages that ask the agent to fix", () => {
  it("lists the security findings, with the dependency lines for an audit tool, secrets masked", () => {
    const text = securityFixPrompt([finding("f1"), finding("f2", { tool: "npm-audit", severity: "critical", file: null, rule: "GHSA-1", message: "token ghp_abcdefghijklmnopqrstuvwxyz0123456789 leaked" })]);
    const lines = text.split("\n");
    expect(lines[0]).toBe("Fix these 2 security findings from Vemra Checks:");
    expect(lines[1]).toBe("- [HIGH] semgrep · src/a.js:12 · xss: unescaped output");
    expect(lines[2]).toMatch(/^- \[CRITICAL\] npm-audit · plan · GHSA-1: token /);
    expect(text).not.toContain("ghp_abcdefghijklmnopqrstuvwxyz0123456789");
    expect(lines[4]).toMatch(/^Dependency advisories/);
    expect(lines.at(-2)).toBe("Code findings: fix the code at the reported line.");
    expect(securityFixPrompt([finding("f1", { tool: "" })]).split("\n").slice(0, 2)).toEqual(["Fix this security finding from Vemra Checks:", "- [HIGH] scanner · src/a.js:12 · xss: unescaped output"]);
  });

  it("masks secrets the failing check printed before they go into the auto-fix message", () => {
    const checks = [{ id: "tests", gate: { label: "Tests", blocking: true } }, { id: "visual", gate: { label: "Visual", blocking: true } },
      { id: "lint", gate: { label: "lint", blocking: false, command: "npm run lint" } }];
    const runs = {
      tests: { state: "fail", rev: 4, cmd: "npm test", code: 1, out: "x".repeat(2000) + "\nAWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n" },
      visual: { state: "fail", rev: 4 }, lint: { state: "fail", rev: 4 },
    };
    const scan = { rows: [row("security", "findings", { findings: [finding("s1"), finding("s2", { severity: "low" }), finding("s3", { outcome: "fixed" })] }),
      row("code_review", "findings", { findings: [finding("c1", { severity: "medium" }), finding("c2", { severity: "critical", tool: "" })] })] };
    const failures = autoFixFailures(checks, runs, 4, scan);
    expect(failures.map((f) => [f.id, f.label])).toEqual([["gate:tests", "Tests"], ["finding:s1", "security finding"], ["finding:c2", "code review finding"]]);
    expect(failures[0].detail.startsWith("$ npm test → exit 1\n")).toBe(true);
    expect(failures[0].detail).not.toContain("wJalrXUtnFEMI");
    expect(autoFixFailures(checks, runs, 5, null)).toEqual([]);
    const prompt = autoFixPrompt(2, failures);
    expect(prompt.split("\n")[0]).toBe("Vemra Checks auto-fix attempt 2/3: these 3 checks fail on your last change.");
    expect(prompt).toContain("- Tests:\n$ npm test → exit 1\n");
    expect(prompt).toContain("Findings (fix the code at the reported line):\n- [HIGH] semgrep · src/a.js:12 · xss: unescaped output\n- [CRITICAL] scanner");
    expect(prompt).not.toContain("wJalrXUtnFEMI");
    expect(prompt.endsWith("Vemra re-runs every check on your new code to judge the fix.")).toBe(true);
  });
});

describe("the auto-fix loop", () => {
  const f = (id) => ({ id, label: id });
  const fixing = (attempt, last, sentTurn = 3) => ({ attempt, status: "fixing", sentTurn, last, failing: last, reason: "" });
  it.each([
    ["waits while not settled", null, { settled: false, turns: 0, failures: [f("a")] }, { do: "wait" }],
    ["sends attempt 1", null, { settled: true, turns: 0, failures: [f("a")] }, { do: "send", attempt: 1 }],
    ["waits for the agent's turn", fixing(1, ["a"]), { settled: true, turns: 3, failures: [f("a")] }, { do: "wait" }],
    ["stops when nothing changed", fixing(1, ["a"]), { settled: true, turns: 4, failures: [f("a")] },
      { do: "set", state: { ...fixing(1, ["a"]), status: "stopped", reason: "no progress after attempt 1", failing: ["a"] } }],
    ["tries again on other failures", fixing(1, ["a"]), { settled: true, turns: 4, failures: [f("b")] }, { do: "send", attempt: 2 }],
    ["stops after three", fixing(3, ["b"]), { settled: true, turns: 4, failures: [f("c")] },
      { do: "set", state: { ...fixing(3, ["b"]), status: "stopped", reason: "after 3 attempts", failing: ["c"] } }],
    ["is fixed", fixing(2, ["a"]), { settled: true, turns: 4, failures: [] }, { do: "set", state: { ...fixing(2, ["a"]), status: "fixed" } }],
    ["waits while stopped", { ...fixing(3, ["a"]), status: "stopped" }, { settled: true, turns: 9, failures: [f("a")] }, { do: "wait" }],
  ])("%s", (_, state, facts, step) => {
    expect(autoFixStep(state, facts)).toEqual(step);
  });

  it.each([
    [fixing(1, ["a"]), "Auto-fix attempt 1/3 — the agent is fixing: a"],
    [{ ...fixing(3, ["a"]), status: "stopped", reason: "after 3 attempts" }, "Auto-fix stopped: after 3 attempts — still failing: a."],
    [{ ...fixing(1, ["a"]), status: "fixed" }, "Auto-fix: every failing check passes now (1 attempt)"],
    [{ ...fixing(2, ["a"]), status: "fixed" }, "Auto-fix: every failing check passes now (2 attempts)"],
    [null, ""],
  ])("reads %j as its line", (state, line) => {
    expect(autoFixLine(state)).toBe(line);
  });
});

describe("a re-scan's judgement", () => {
  const summary = { rows: [row("security", "findings", { tools: [{ name: "semgrep", ran: true }], findings: [finding("f1"), finding("f2", { outcome: "fixed" })] })] };
  it("fails what the scanner still reports and passes what is gone", () => {
    expect(judgeRescan(["f1", "f2", "tool:semgrep", "tool:gitleaks"], { f1: finding("f1") }, summary)).toEqual({
      f1: { state: "failed", reason: "semgrep still reports it after the agent's fix" },
      f2: { state: "done", reason: "" },
      "tool:semgrep": { state: "done", reason: "" },
      "tool:gitleaks": { state: "failed", reason: "gitleaks is still not installed" },
    });
    expect(judgeRescan(["f1"], {}, summary).f1.reason).toBe("the scanner still reports it after the agent's fix");
    expect(judgeRescan(["f1"], {}, null, "agent exited 1").f1.reason).toBe("the re-scan failed: agent exited 1");
    expect(judgeRescan(["f1"], {}, { rows: [] }).f1.reason).toBe("the re-scan failed: the scan returned no results");
  });
});

describe("a record several windows share", () => {
  it("reads the stored record again before each write, so another window's change is kept", () => {
    const items = new Map();
    const storage = { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, v) };
    const one = new SharedTaskRecord("k", { storage: () => storage });
    const two = new SharedTaskRecord("k", { storage: () => storage });
    expect(one.get("t1")).toBeNull();
    expect(two.get("t2")).toBeNull();
    one.change("t1", () => ({ fixes: { a: { state: "in_progress" } } }));
    two.change("t2", () => ({ off: true }));
    two.change("t1", (was) => ({ ...was, fixes: { ...was.fixes, b: { state: "done" } } }));
    one.change("t2", (was) => ({ ...was, state: { status: "idle" } }));
    expect(JSON.parse(items.get("k"))).toEqual({
      t1: { fixes: { a: { state: "in_progress" }, b: { state: "done" } } },
      t2: { off: true, state: { status: "idle" } },
    });
    one.change("t1", () => null);
    expect(two.get("t1")).toBeNull();
  });
});
