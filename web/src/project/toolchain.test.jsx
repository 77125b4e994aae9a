// @vitest-environment jsdom
import { act } from "react";
import { describe, expect } from "vitest";
import { commandRoad, it, pageForEachTest, settle } from "../testing/kit.jsx";
import { ToolchainPanel } from "./ToolchainPanel.jsx";
import { commandLines, shellWord, toolchainSummary, withLogLine } from "./toolchain.js";

const page = pageForEachTest();
const $ = (selector) => page.host.querySelector(selector);
const $$ = (selector) => [...page.host.querySelectorAll(selector)];
const output = (tool, line) => act(async () => window.__ostley_dispatch("toolchain-fix-output", { tool, line }));

const tool = (name, status, extra = {}) => ({ name, status, installed: status === "ok" ? "2.43" : null, required: "any",
  explain: name + " explained.", fix: [], blocked_by: null, ...extra });
const report = (...checks) => JSON.stringify({ stack: ["Ruby"], checks });
const BUNDLE_FIX = [["gem", "install", "--user-install", "bundler"]];

describe("the toolchain's words", () => {
  it.each([
    [[], "Everything this project needs is installed.", "ok"],
    [[tool("git", "ok")], "Everything this project needs is installed.", "ok"],
    [[tool("ruby", "missing")], "1 tool needs attention.", "warn"],
    [[tool("ruby", "missing"), tool("node", "wrong_version")], "2 tools need attention.", "warn"],
  ])("sums up %j", (checks, text, tone) => {
    expect(toolchainSummary({ stack: [], checks })).toEqual({ text, tone });
  });

  it.each([
    ["--accept-source-agreements", "--accept-source-agreements"],
    ["user@host:/a/b_c.d,e=f+g%", "user@host:/a/b_c.d,e=f+g%"],
    ["two words", "'two words'"],
    ["it's", "'it'\\''s'"],
    ["", "''"],
    ["$HOME", "'$HOME'"],
  ])("writes the argument %j as %s", (word, shown) => {
    expect(shellWord(word)).toBe(shown);
  });

  it("numbers the commands only when there are several", () => {
    expect(commandLines(BUNDLE_FIX)).toEqual(["gem install --user-install bundler"]);
    expect(commandLines([["a", "b c"], ["d"]])).toEqual(["1. a 'b c'", "2. d"]);
  });

  it("keeps the last 200 lines of a log", () => {
    let states = {};
    for (let i = 0; i < 205; i++) states = withLogLine(states, "ruby", "line " + i);
    expect(states.ruby.log.length).toBe(200);
    expect(states.ruby.log[0]).toBe("line 5");
    expect(states.ruby.log.at(-1)).toBe("line 204");
  });
});

describe("the toolchain panel", () => {
  it("shows the plan, runs a fix with its output streaming in, and checks again", async () => {
    let fixed = false;
    let finish;
    const road = commandRoad({
      toolchain_check: () => report(tool("git", "ok"), fixed ? tool("bundle", "ok") : tool("bundle", "missing", { fix: BUNDLE_FIX })),
      run_toolchain_fix: () => new Promise((resolve) => (finish = resolve)),
    });
    await page.render(<ToolchainPanel folder="/p" pending={0} />);
    expect($(".tc-detected").textContent).toBe("Detected: Ruby");
    expect($(".tc-summary").textContent).toBe("1 tool needs attention.");
    expect($(".tc-summary").className).toBe("tc-summary warn");
    const row = () => $(".tc-row[data-tool=bundle]");
    expect(row().className).toBe("tc-row missing");
    expect(row().querySelector(".tc-version").textContent).toBe("not installed · any version");
    expect(row().querySelector(".tc-commands").textContent).toBe("gem install --user-install bundler");
    expect($(".tc-row[data-tool=git] .tc-status").textContent).toBe("Ready");

    await page.click(page.button("Fix"));
    expect(road.sent("run_toolchain_fix")).toEqual([{ cwd: "/p", tool: "bundle" }]);
    expect(page.button("Fixing…").disabled).toBe(true);
    expect(page.button("Re-check").disabled).toBe(true);
    await output("bundle", "$ gem install --user-install bundler");
    await output("bundle", "Successfully installed bundler-2.5.0");
    expect(row().querySelector(".tc-log").textContent).toBe("$ gem install --user-install bundler\nSuccessfully installed bundler-2.5.0");
    fixed = true;
    await act(async () => finish(0));
    await settle();
    expect(road.sent("toolchain_check").length).toBe(2);
    expect(row().className).toBe("tc-row ok");
    expect(row().querySelector(".tc-result").textContent).toBe("Fixed — re-checked and ready.");
    expect(row().querySelector(".tc-result").className).toBe("tc-result ok");
    expect(row().querySelector(".tc-log")).not.toBeNull();
    expect($(".tc-summary").textContent).toBe("Everything this project needs is installed.");
    expect(page.button("Re-check").disabled).toBe(false);
  });

  it.each([
    ["exits non-zero", () => 3, "Fix failed (exit 3) — see the output above."],
    ["exits 0 and leaves the tool missing", () => 0, "The fix ran, but the check still fails — see the explanation above."],
    ["is refused", () => { throw "not a tool this project needs"; }, "Fix could not run: not a tool this project needs"],
  ])("says so when the fix %s", async (_, answer, result) => {
    commandRoad({ toolchain_check: report(tool("bundle", "missing", { fix: BUNDLE_FIX })), run_toolchain_fix: answer });
    await page.render(<ToolchainPanel folder="/p" pending={0} />);
    await page.click(page.button("Fix"));
    await settle();
    expect($(".tc-result").textContent).toBe(result);
    expect($(".tc-result").className).toBe("tc-result warn");
    expect(page.button("Fix").disabled).toBe(false);
  });

  it("takes the output of a fix started elsewhere, and gives the words for no fix", async () => {
    commandRoad({ toolchain_check: JSON.stringify({ stack: [], checks: [tool("git", "missing", { blocked_by: "Install git with your distribution's package manager: sudo apt install git" })] }) });
    await page.render(<ToolchainPanel folder="/p" pending={2} />);
    expect($(".tc-detected").textContent).toBe("Detected: not in this folder yet");
    expect($(".tc-pending").textContent).toBe("2 tasks with changes to apply: that work is not in this folder yet. Apply it below to check its tools.");
    expect($(".tc-blocked").textContent).toBe("Install git with your distribution's package manager: sudo apt install git");
    expect(page.button("Fix")).toBeUndefined();
    await output("git", "from another window");
    expect($(".tc-log").textContent).toBe("from another window");
  });

  it("shows the check's failure under the head, keeping the rows it had", async () => {
    let fails = false;
    commandRoad({ toolchain_check: () => {
      if (fails) throw "not a directory: /p";
      return report(tool("ruby", "missing"));
    } });
    await page.render(<ToolchainPanel folder="/p" pending={0} />);
    expect($(".tc-checking")).toBeNull();
    fails = true;
    await page.click(page.button("Re-check"));
    await settle();
    expect($(".toolchain .error").textContent).toBe("not a directory: /p");
    expect($$(".tc-row").length).toBe(1);
  });

  it("says it is checking until the first answer", async () => {
    commandRoad({ toolchain_check: "wait" });
    await page.render(<ToolchainPanel folder="/p" pending={0} />);
    expect($(".tc-checking").textContent).toBe("Checking your tools…");
    expect($(".tc-head").textContent).toBe("ToolchainRe-check");
  });
});
