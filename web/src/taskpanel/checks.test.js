import { describe, expect, it } from "vitest";
import { ChecksStore } from "../tasks/checksStore.js";
import { applicableChecks, gateLists } from "./checkGates.js";
import { APP_NOT_RUNNING, NO_TESTS_RAN, commandResult, machineFailure, refusedResult, runOneCheck } from "./checkRun.js";
import { installChecksSync } from "./checksSync.js";
import { evaluateClaims, evidenceId, summarySentence, valState, verificationSummary } from "./checkVerdict.js";

const POLICY = JSON.stringify({
  ok: true,
  policy: { roots: { ".": ["base"], web: ["base"] }, packs: { base: { title: "Baseline", gates: [{ id: "audit", argv: ["npm", "audit"], required: true }] } } },
});
const file = (...gates) => JSON.stringify({ gates });
const ids = (list) => list.map((g) => g.id);

describe("the gate list", () => {
  it.each([
    ["no file", "", ["tests", "functional"]],
    ["unparsable text", "{gates:", ["tests", "functional"]],
    ["a command entry adds an advisory team check", file({ id: "lint", kind: "command", command: "npm run lint" }), ["tests", "functional", "lint"]],
    ["an entry of an unknown kind is dropped", file({ id: "lint", kind: "script", command: "npm run lint" }), ["tests", "functional"]],
    ["the tests gate switched off", file({ id: "tests", enabled: false }), ["functional"]],
    ["an entry without an id is skipped", file({ kind: "command", command: "x" }), ["tests", "functional"]],
  ])("%s", (_, text, expected) => {
    expect(ids(gateLists(text, "", "").detected)).toEqual(expected);
  });

  it("adds the organisation's gates, which the project file cannot switch off or change", () => {
    const org = "pgov:.:base:audit";
    const { detected, web } = gateLists(file({ id: org, enabled: false, command: "true", blocking: false }), POLICY, "");
    expect(ids(detected)).toEqual(["tests", "functional", org, "pgov:web:base:audit"]);
    expect(detected[2]).toMatchObject({ label: "Baseline · audit (org)", command: "npm audit", argv: ["npm", "audit"], blocking: true, locked: true, enabled: true });
    expect(detected[3].label).toBe("Baseline · audit [web] (org)");
    expect(ids(web)).toEqual(["tests", "web-smoke", "functional", "visual", org, "pgov:web:base:audit"]);
    expect(ids(gateLists("", JSON.stringify({ policy: { roots: {}, packs: {} } }), "").detected)).toEqual(["tests", "functional"]);
  });

  it("applies smoke and visual only with a URL, functional only with a command", () => {
    const { web } = gateLists(file({ id: "lint", kind: "command", command: "npm run lint" }, { id: "empty", kind: "command" }), "", "");
    expect(ids(applicableChecks(web, { url: "", functional: "" }))).toEqual(["tests", "lint"]);
    expect(ids(applicableChecks(web, { url: "http://localhost:3000", functional: "npx playwright test" })))
      .toEqual(["tests", "web-smoke", "functional", "visual", "lint"]);
  });
});

describe("reading a check's answer", () => {
  it.each([
    ["Windows names the program of the command", "pytest -q", "'pytest' is not recognized as an internal or external command,", "pytest"],
    ["Linux's shell names it", "pytest -q", "sh: 1: pytest: not found", "pytest"],
    ["a known tool behind a script", "./run-checks.sh", "bash: line 1: npm: command not found", "npm"],
    ["an unrelated program", "pytest -q", "'frobnicate' is not recognized as an internal or external command,", null],
    ["failed tests are the project's", "pytest -q", "sh: 1: pytest: not found\n2 failed, 3 passed", null],
  ])("machine failure: %s", (_, command, output, name) => {
    const reason = machineFailure(command, output, "");
    if (name === null) expect(reason).toBeNull();
    else expect(reason).toMatch(new RegExp(`^Could not run this check on this machine: \`${name}\` did not start \\(`));
  });

  it("turns a machine failure into an empty row, and a run of no tests into a failure", () => {
    expect(commandResult("tests", "pytest -q", 127, "sh: 1: pytest: not found")).toMatchObject({ state: "empty", code: 127 });
    expect(commandResult("tests", "pytest -q", 0, "collected 0 items\n")).toMatchObject({ state: "fail", reason: NO_TESTS_RAN });
    expect(commandResult("lint", "eslint .", 0, "collected 0 items\n").state).toBe("pass");
    expect(commandResult("tests", "npm test", 1, "Tests  1 failed | 2 passed")).toMatchObject({ state: "fail", failed: 1, passed: 2 });
    expect(refusedResult("pytest", "pytest: No such file or directory").state).toBe("empty");
    expect(refusedResult("npm run dev", "the dev server exited with code 1")).toEqual({ state: "fail", cmd: "npm run dev", reason: "the dev server exited with code 1" });
    expect(refusedResult("x", "E_GATES_UNCONFIRMED: The commands in this project's .nestrel/gates.json have not been confirmed yet."))
      .toMatchObject({ state: "empty", unconfirmed: true, reason: "The commands in this project's .nestrel/gates.json have not been confirmed yet." });
  });

  it("asks for a test command when none is detected, and runs a typed one as a command", async () => {
    const calls = [];
    const call = async (name, args) => {
      calls.push([name, args]);
      if (name === "run_tests") return { detected: false, cmd: "", output: "No test command detected for this project.", passed: false };
      return [0, "ok 1 - greets\n# pass 1\n# fail 0\n"];
    };
    const check = { id: "tests", gate: { id: "tests" } };
    expect(await runOneCheck(call, check, { workspace: "/w" }))
      .toEqual({ state: "fail", cmd: "", reason: "No test command detected for this project.", needsCommand: true });
    expect(await runOneCheck(call, check, { workspace: "/w", testCommand: "node --test" })).toMatchObject({ state: "pass", passed: 1, cases: [{ name: "greets", status: "pass" }] });
    expect(calls[1]).toEqual(["run_functional", { cwd: "/w", command: "node --test" }]);
  });

  it("does not blame the project when its e2e needs an app nobody started", async () => {
    const config = "export default { use: { baseURL: 'http://localhost:5173' } }";
    const probes = [];
    const call = async (name, args) => {
      if (name === "project_file") return args.rel === "playwright.config.ts" ? { rel: args.rel, text: config } : null;
      if (args.command.startsWith("node -e")) {
        probes.push(args.command);
        return [1, ""];
      }
      return [1, "Error: connect ECONNREFUSED 127.0.0.1:5173"];
    };
    const result = await runOneCheck(call, { id: "functional" }, { workspace: "/w", functionalCommand: "npx playwright test" });
    expect(result.state).toBe("empty");
    expect(result.reason).toContain("nothing answers on localhost:5173");
    expect(probes[0]).toContain("connect(5173,h");
    const started = async (name, args) => (name === "project_file" ? null : [1, "Error: connect ECONNREFUSED 127.0.0.1:5173"]);
    expect(await runOneCheck(started, { id: "functional" }, { workspace: "/w", functionalCommand: "npm run e2e" }))
      .toMatchObject({ state: "empty", reason: APP_NOT_RUNNING, code: 1 });
  });

  it("runs a team gate in its own sub-folder, by its argument vector when it has one", async () => {
    const calls = [];
    const call = async (name, args) => (calls.push([name, args]), [0, ""]);
    await runOneCheck(call, { id: "g", team: true, gate: { command: "npm audit", argv: ["npm", "audit"], cwd: "web" } }, { workspace: "/w/" });
    await runOneCheck(call, { id: "lint", team: true, gate: { command: "npm run lint" } }, { workspace: "/w" });
    expect(calls).toEqual([["run_gate_argv", { cwd: "/w/web", argv: ["npm", "audit"] }], ["run_functional", { cwd: "/w", command: "npm run lint" }]]);
  });
});

describe("the verdict", () => {
  const gates = (text) => gateLists(text, "", "").detected;
  const entry = (runs, more = {}) => ({ runs, busy: false, pending: false, auto: true, ...more });
  const run = (state, rev = 2) => ({ state, rev, stamp: 1 });

  it("is unproven only after a pass over a project where nothing applies", () => {
    const checks = applicableChecks(gates(file({ id: "tests", enabled: false })), { url: "", functional: "" });
    expect(valState(checks, entry({}), 2)).toBe("none");
    expect(valState(checks, entry({}, { checkedRev: 2 }), 2)).toBe("unproven");
    const summary = verificationSummary({ attentionKind: "done", valState: "unproven" });
    expect(summarySentence({ summary, claims: [], valState: "unproven" }))
      .toBe("Unverified — no check applies to this project yet (add a test command or serve settings below)");
  });

  it("fails on a blocking check, never on an advisory one, and counts only this revision", () => {
    const lint = file({ id: "lint", kind: "command", command: "npm run lint" });
    const checks = applicableChecks(gates(lint), { url: "", functional: "" });
    expect(valState(checks, entry({ tests: run("pass"), lint: run("fail") }), 2)).toBe("validated");
    expect(valState(checks, entry({ tests: run("fail") }), 2)).toBe("failed");
    expect(valState(checks, entry({ tests: run("fail", 1) }), 2)).toBe("none");
    expect(valState(checks, entry({ tests: run("pass"), lint: run("running") }), 2)).toBe("running");
    const required = applicableChecks(gates(file({ id: "lint", kind: "command", command: "npm run lint", blocking: true })), { url: "", functional: "" });
    expect(valState(required, entry({ tests: run("pass"), lint: run("fail") }), 2)).toBe("failed");
  });

  it("weighs the agent's claims against the checks, one line per sentence", () => {
    const claims = evaluateClaims("Done. All tests pass and the build is green! Does it look right? 2 tests fail here.", { tests: "fail" });
    expect(claims).toEqual([{
      sentence: "All tests pass and the build is green!",
      topics: [{ topic: "build", verdict: "unverified" }, { topic: "tests", verdict: "contradicted" }],
      verdict: "contradicted",
    }]);
    expect(evaluateClaims("Fixed the failing tests, and the tests pass now.", { tests: "pass" })[0].verdict).toBe("backed");
    expect(evaluateClaims("The tests do not pass yet.", {})).toEqual([]);
  });

  it.each([
    ["Unit tests", "E-UNIT-TESTS"],
    ["Frontend smoke (mount / first paint)", "E-FRONTEND-SMOKE-M"],
    ["Test suite with a long name", "E-TEST-SUITE-WITH"],
    ["✓✓", "E-CHECK"],
  ])("evidence id of %s", (title, id) => expect(evidenceId(title)).toBe(id));
});

// Windows joined by one bus: what one emits, every window hears (its own payloads included).
function bus() {
  const listeners = new Map();
  return {
    emit: (name, payload) => (listeners.get(name) ?? []).forEach((l) => l({ event: name, payload: structuredClone(payload) })),
    listen: async (name, fn) => {
      listeners.set(name, [...(listeners.get(name) ?? []), fn]);
      return () => listeners.set(name, listeners.get(name).filter((l) => l !== fn));
    },
  };
}

describe("windows in step", () => {
  it("shows a run of one window in the other, and releases its busy flag when it closes", async () => {
    const shared = bus();
    const main = new ChecksStore();
    const other = new ChecksStore();
    const closeMain = installChecksSync({ store: main, bus: shared, label: "main", target: null });
    installChecksSync({ store: other, bus: shared, label: "task-t1", target: null });
    await Promise.resolve();
    await Promise.resolve();

    let finish;
    main.runExclusive("t1", () => new Promise((r) => (finish = r)));
    main.recordRun("t1", "tests", { state: "running", rev: 1 });
    expect(other.get("t1")).toMatchObject({ busy: true, runs: { tests: { state: "running", rev: 1 } } });
    other.runExclusive("t1", async () => {});
    expect(main.get("t1").pending).toBe(true);

    closeMain();
    expect(other.get("t1").busy).toBe(false);
    finish();
  });

  it("sends each change with only the runs it made, so a long pass costs what its output holds", async () => {
    const shared = bus();
    let sent = 0;
    const emit = shared.emit;
    shared.emit = (name, payload) => {
      if (name === "checks-sync") sent += JSON.stringify(payload).length;
      emit(name, payload);
    };
    const main = new ChecksStore();
    const other = new ChecksStore();
    installChecksSync({ store: main, bus: shared, label: "main", target: null });
    installChecksSync({ store: other, bus: shared, label: "task-t3", target: null });
    await new Promise((r) => setTimeout(r, 0));

    const checks = 120;
    const out = "x".repeat(10_000);
    main.update("t3", () => ({ auto: false }));
    await main.runExclusive("t3", async () => {
      for (let i = 0; i < checks; i++) {
        main.recordRun("t3", "c" + i, { state: "running", rev: 4 });
        main.recordRun("t3", "c" + i, { state: i % 3 ? "pass" : "fail", cmd: "print", code: i % 3 ? 0 : 1, out, rev: 4 });
      }
      main.update("t3", () => ({ checkedRev: 4 }));
    });

    // The whole entry after every run would be some 150 MB here, growing with the square of the checks.
    expect(sent).toBeLessThan(3 * checks * out.length);
    expect(other.get("t3")).toEqual(main.get("t3"));
    expect(other.get("t3")).toMatchObject({ auto: false, busy: false, checkedRev: 4 });
    expect(Object.values(other.get("t3").runs).filter((r) => r.out === out)).toHaveLength(checks);
  });

  it("answers a task window's request with the entry it holds", async () => {
    const shared = bus();
    const main = new ChecksStore();
    main.recordRun("t2", "tests", { state: "pass", rev: 3 });
    installChecksSync({ store: main, bus: shared, label: "main", target: null });
    await Promise.resolve();
    const window2 = new ChecksStore();
    installChecksSync({ store: window2, bus: shared, label: "task-t2", target: null });
    await new Promise((r) => setTimeout(r, 0));
    expect(window2.get("t2").runs.tests.state).toBe("pass");
  });
});
