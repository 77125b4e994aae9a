// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { commandRoad, it, pageForEachTest, settle } from "../testing/kit.jsx";
import { QualitySection } from "./QualitySection.jsx";

const page = pageForEachTest();
const $ = (selector) => page.host.querySelector(selector);
const $$ = (selector) => [...page.host.querySelectorAll(selector)];
const installLine = (tool, line) => act(async () => window.__ostley_dispatch("scanner-install-output", { tool, line }));

const row = (kind, state, extra = {}) => ({ kind, state, not_run_reason: "", models: [], tools: [], findings: [], counts: {}, ...extra });
const ledger = (security, run) => JSON.stringify({ schema: "vemra.quality.v1", overall: "needs work", rows: [row("code_review", "not_run"), row("adversarial", "not_run"), security], ...(run ? { run } : {}) });
const task = (id, chat = { idle: true, items: [] }) => ({ id, workspace: "/ws/" + id, exitCode: null, status: "running", chat: { ...chat, work: { changeRev: 3 } } });
const FINDING = { id: "f1", tool: "semgrep", severity: "high", file: "src/a.js", line: 12, rule: "xss", message: "unescaped output", outcome: "open" };

describe("the Quality section", () => {
  it("reads the ledger, offers a missing scanner with the command it runs, installs it once asked and scans again", async () => {
    const missing = row("security", "partial", { tools: [{ name: "semgrep", ran: false, not_run_reason: "not_installed", install_hint: "pipx install semgrep" }] });
    const installed = row("security", "clean", { tools: [{ name: "semgrep", ran: true, version: "1.50" }] });
    let scanned = false;
    const road = commandRoad({
      quality_report: (args) => (args.run === "security" && (scanned = true), ledger(scanned ? installed : missing)),
      scanner_decisions: {}, scanner_install: "wait", shell_emit_event: null,
    });
    await page.render(<QualitySection task={task("q1")} />);
    expect(road.sent("quality_report")[0]).toEqual({ cwd: "/ws/q1", scope: "task:q1" });
    expect($$(".q-row b").map((b) => b.textContent)).toEqual(["Code review", "Adversarial", "Security"]);
    expect($(".q-line-all").textContent).toBe("quality: needs work — code review not run · adversarial not run · security partial");
    await page.click($(".q-row[data-kind=security] .q-toggle"));
    expect($(".q-hint").textContent).toBe("semgrep is not installed — pipx install semgrep" + "InstallSkip");
    expect(road.sent("scanner_install")).toEqual([]);

    await page.click(page.button("Install"));
    const asked = document.querySelector(".q-install-ask");
    expect([...asked.querySelectorAll(".q-install-commands li")].map((l) => l.textContent))
      .toEqual(["$ pipx install semgrep", "if that is not there: $ python3 -m pip install --user semgrep"]);
    await act(async () => asked.querySelector(".confirm-go").click());
    await settle();
    expect(road.sent("scanner_install")).toEqual([{ tool: "semgrep" }]);
    await installLine("semgrep", "$ pipx install semgrep");
    await installLine("semgrep", "installed package semgrep 1.50");
    expect($(".q-hint").textContent).toBe("semgrep: Vemra is installing it (per user, no admin) — installed package semgrep 1.50");
    await act(async () => road.waits.scanner_install.resolve({ state: "installed", version: "1.50", at: 1 }));
    await settle();
    expect(road.sent("quality_report").at(-1)).toEqual({ cwd: "/ws/q1", scope: "task:q1", run: "security" });
    expect($(".q-note").textContent).toBe("Security ran — clean · no findings");
    expect(road.sent("shell_emit_event").at(-1)).toEqual({ event: "quality-changed", payload: { cwd: "/ws/q1" } });
  });

  it("keeps a skip that failed as the user's skip, and says why the ledger could not be read", async () => {
    const missing = row("security", "partial", { tools: [{ name: "trivy", ran: false, install_hint: "sudo apt install trivy" }] });
    let fails = false;
    commandRoad({
      quality_report: () => {
        if (fails) throw "Error: agent exited 2";
        return ledger(missing);
      },
      scanner_decisions: {}, scanner_skip: () => { throw "no home folder"; }, shell_emit_event: null,
    });
    await page.render(<QualitySection task={task("q2")} />);
    await page.click($(".q-row[data-kind=security] .q-toggle"));
    expect(page.button("Install")).toBeUndefined();
    await page.click(page.button("Skip"));
    expect($(".q-hint").textContent).toBe("skipped: skipped by you — to enable it later, run `sudo apt install trivy`, then run Security again");
    fails = true;
    await page.click(page.button("Run all"));
    expect($(".q-note").textContent).toBe("All checks could not run: agent exited 2");
    expect($(".q-note").className).toBe("q-note bad");
    expect($$(".q-row").length).toBe(3);
  });

  it("sends a finding to the agent, and judges the fix by a re-scan once the agent has worked on it", async () => {
    const open = row("security", "findings", { counts: { open: 1, high: 1 }, findings: [FINDING] });
    const road = commandRoad({ quality_report: ledger(open), scanner_decisions: {}, shell_emit_event: null });
    const send = vi.fn();
    await page.render(<QualitySection task={task("q3", { idle: false, items: [] })} send={send} />);
    const fix = () => $(".q-fix-btn");
    expect(fix().disabled).toBe(true);
    expect(fix().parentElement.textContent).toContain("Fix");
    await page.render(<QualitySection task={task("q3")} send={send} />);
    expect(fix().disabled).toBe(false);
    await page.click(fix());
    expect(send).toHaveBeenCalledTimes(1);
    const prompt = send.mock.calls[0][0];
    expect(prompt.split("\n")[1]).toBe("- [HIGH] semgrep · src/a.js:12 · xss: unescaped output");
    expect($(".q-fix").textContent).toBe(" fixing…");
    expect(JSON.parse(localStorage.getItem("vemra.quality.fixes.v1")).q3.pending.ids).toEqual(["f1"]);
    // The agent takes it, works, and ends its turn without fixing anything.
    await page.render(<QualitySection task={task("q3", { idle: false, items: [{ kind: "user", text: prompt }] })} send={send} />);
    await page.render(<QualitySection task={task("q3", { idle: true, items: [{ kind: "user", text: prompt }] })} send={send} />);
    await settle();
    expect(road.sent("quality_report").at(-1)).toEqual({ cwd: "/ws/q3", scope: "task:q3", run: "security" });
    expect($(".q-fix").textContent).toBe(" failed: semgrep still reports it after the agent's fix");
    expect(fix().textContent).toBe("Retry fix");
    expect(JSON.parse(localStorage.getItem("vemra.quality.fixes.v1")).q3).toEqual({ fixes: { f1: { state: "failed", reason: "semgrep still reports it after the agent's fix" } } });
  });
});
