import { describe, expect, it } from "vitest";
import { capGroups, groupFindings, parseFinding, parseFixRequest } from "./fixRequest.js";
import {
  AUTO_FIX_FINDINGS_LINE, AUTO_FIX_RULES, CODE_FINDINGS_INSTRUCTIONS, DEPENDENCY_ADVISORY,
  autoFixHead, findingLine, scannerInstallText, securityFixHead,
} from "./fixRequestTexts.js";

const AUDIT = { severity: "high", tool: "npm-audit", place: "package.json", rule: "lodash", message: "lodash <4.17.21: Prototype Pollution" };
const REVIEW = { severity: "medium", tool: "", place: "src/app.js:12", rule: "no-eval", message: "eval of user input" };

const AUTO_FIX = [
  autoFixHead(2, 3, 3),
  "- Unit tests:",
  "$ npm test → exit 1",
  "FAIL src/app.test.js",
  "  expected 2, got 3",
  "",
  AUTO_FIX_FINDINGS_LINE,
  findingLine(AUDIT),
  findingLine(REVIEW),
  "",
  ...DEPENDENCY_ADVISORY,
  "",
  ...AUTO_FIX_RULES,
].join("\n");

const SECURITY = [securityFixHead(2), findingLine(AUDIT), findingLine(REVIEW), "", ...DEPENDENCY_ADVISORY, ...CODE_FINDINGS_INSTRUCTIONS].join("\n");

describe("reading a fix request back", () => {
  it("reads an auto-fix attempt: its gates, findings, checks, guidance and rules", () => {
    const request = parseFixRequest(AUTO_FIX);
    expect(request).toMatchObject({
      title: "Auto-fix · attempt 2/3",
      checks: ["Unit tests", "Security", "Code review"],
      gates: [{ label: "Unit tests", command: "npm test → exit 1", output: "FAIL src/app.test.js\n  expected 2, got 3" }],
      guidance: ["Fix the code at the reported line.", ...DEPENDENCY_ADVISORY],
      rulesTitle: "Rules for this fix",
      text: AUTO_FIX,
    });
    expect(request.rules[0]).toBe("Fix the project code (or its dependencies, with the package manager) so these checks pass.");
    expect(request.findings).toEqual([
      { severity: "high", tool: "npm-audit", file: "package.json", subject: "lodash", range: "<4.17.21", title: "Prototype Pollution" },
      { severity: "medium", tool: "scanner", file: "src/app.js", line: 12, subject: "no-eval", title: "eval of user input" },
    ]);
  });

  it("reads a security fix and a scanner install", () => {
    expect(parseFixRequest(SECURITY)).toMatchObject({ title: "Fix request", checks: ["Security"], guidance: DEPENDENCY_ADVISORY, rulesTitle: "Instructions", rules: CODE_FINDINGS_INSTRUCTIONS });
    expect(parseFixRequest(SECURITY).findings).toHaveLength(2);
    expect(parseFixRequest(scannerInstallText("semgrep", "pipx install semgrep"))).toMatchObject({
      install: { tool: "semgrep", command: "pipx install semgrep" },
      rules: ["Then confirm with `semgrep --version`.", "Do not change any project files."],
    });
  });

  it.each([
    ["an ordinary message that names Vemra", "Vemra Checks said the tests fail, can you look?"],
    ["an auto-fix without its rules block", AUTO_FIX.split("\n").slice(0, -1).join("\n")],
    ["an auto-fix whose rules are not set apart by an empty line", AUTO_FIX.replace("\n\nRules for this fix:", "\nRules for this fix:")],
    ["a security fix without the empty line before its instructions", [securityFixHead(1), findingLine(REVIEW), ...CODE_FINDINGS_INSTRUCTIONS].join("\n")],
    ["a scanner install naming two tools", scannerInstallText("semgrep", "pipx install semgrep").replace("`semgrep --version`", "`bandit --version`")],
    ["Vemra only after the first 200 characters", "x".repeat(200) + scannerInstallText("semgrep", "pip install semgrep")],
  ])("leaves %s as a message", (_, text) => {
    expect(parseFixRequest(text)).toBeNull();
  });

  it("continues a finding's title on the lines that are not findings", () => {
    const text = [securityFixHead(1), findingLine(REVIEW), "  and again at line 30", "", ...CODE_FINDINGS_INSTRUCTIONS].join("\n");
    expect(parseFixRequest(text).findings[0].title).toBe("eval of user input\n  and again at line 30");
  });

  it.each([
    ["a message that does not begin with its subject", "- [LOW] semgrep · a.js · rule: see: the docs", "see: the docs"],
    ["a colon too far in", `- [LOW] npm-audit · package.json · tar: tar ${"x".repeat(49)}: title`, `tar ${"x".repeat(49)}: title`],
  ])("keeps %s whole as the title", (_, line, title) => {
    expect(parseFinding(line)).toMatchObject({ title });
    expect(parseFinding(line).range).toBeUndefined();
  });
});

describe("finding groups", () => {
  it("groups by source in order of first sight, worst first, and caps over all groups", () => {
    const f = (tool, file, severity) => ({ tool, file, severity, subject: severity, title: "" });
    const groups = groupFindings([f("semgrep", "a.js", "low"), f("scanner", "b.js", "high"), f("semgrep", "a.js", "odd"), f("semgrep", "a.js", "critical")]);
    expect(groups.map((g) => [g.source, g.findings.map((x) => x.severity)])).toEqual([
      ["semgrep · a.js", ["critical", "low", "odd"]],
      ["code review · b.js", ["high"]],
    ]);
    expect(capGroups(groups, 2).map((g) => g.findings.length)).toEqual([2]);
  });
});
