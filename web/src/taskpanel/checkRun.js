// Running one check of a task against its workspace, and reading its answer: a pass or a fail of
// the project, or "empty" when the check could not prove anything for a reason outside the project
// (a tool missing on this computer, an app nobody started), so that neither the verdict nor the
// agent takes the blame for it.
import { errorText } from "../bridge/index.js";
import { noTestsRan, parseTestOutput } from "../tasks/testRuns.js";
import { gateLists } from "./checkGates.js";

export const GATES_UNCONFIRMED = "E_GATES_UNCONFIRMED";
export const NO_TESTS_RAN = "The test command ran no tests — nothing was proven.";
export const NO_TEST_COMMAND = "No test command detected.";
export const NO_SCREENSHOT = "No screenshot was produced.";
export const APP_NOT_RUNNING = "Not checked: this test needs the app running, and nothing answered on the local server it calls. Start the app and run the check again.";

const asText = (value) => (typeof value === "string" ? value : "");

/**
 * The gate lists of a workspace (from its gates file and governance policy, with and without a web
 * address), its web facts and whether the user confirmed the file's commands; what cannot be read
 * counts as absent.
 */
export async function readGates(call, workspace) {
  const read = (name, args) => call(name, args).then(asText, () => "");
  const [file, policy, web, confirmation] = await Promise.all([
    read("read_gates_config", { cwd: workspace }),
    read("governance_policy", { cwd: workspace }),
    call("detect_web", { workspace }).catch(() => null),
    call("gates_confirmation", { cwd: workspace }).catch(() => null),
  ]);
  const facts = { dir: asText(web?.dir), serve: asText(web?.serve), url: asText(web?.url) };
  return { lists: gateLists(file, policy, facts.url), facts, confirmation };
}

/** Confirms the commands of the workspace's gates file as the user saw them (by their digest). */
export const confirmGates = (call, workspace, sha256) => call("confirm_gates", { cwd: workspace, sha256 });

const FAILURE_COUNT = /(?:^|\D)[1-9]\d*\s+(?:failures?|errors?)\b/i;
const FAIL_LINE = /^(?:--- FAIL|FAILURES!)/m;
const KNOWN_TOOLS = new Set(["sh", "bash", "node", "npm", "npx", "pnpm", "yarn", "bun", "python", "python3", "py", "ruby", "bundle", "rails",
  "php", "composer", "go", "cargo", "java", "dotnet", "git"]);

/** Whether the output shows failed tests or a failure count: then the project failed, not the machine. */
function showsFailures(output) {
  if (parseTestOutput(output).failed > 0) return true;
  return FAILURE_COUNT.test(output) || FAIL_LINE.test(output);
}

const firstWord = (command) => String(command ?? "").trim().split(/\s+/)[0] ?? "";

function programNames(command) {
  const word = firstWord(command).toLowerCase().replace(/\.(?:exe|cmd|bat)$/, "");
  return new Set([word, word.split(/[\\/]/)[0]].filter(Boolean));
}

// A shell saying it could not find the program: Windows' command interpreter, and the Linux shells
// the checks run through here ("sh: 1: pytest: not found", "bash: line 1: pytest: command not found").
const NOT_RECOGNIZED = /^["'“]?([^"'”\s]+)["'”]? is not recognized as an internal or external command/i;
const NOT_FOUND = /^(?:\S*\/)?(?:sh|bash|dash|zsh):\s+(?:\d+:\s+|line \d+:\s+)?([^\s:]+):\s+(?:command )?not found$/i;
const NO_PYTHON = /^Python was not found; run without arguments to install from the Microsoft Store/;
const NO_HELPER = /^(?:no bash found for this check|Python 3 not found for this check)/;
const OS_ERROR = /\(os error \d+\)|program not found|^\S+: No such file or directory$/i;

function machineLine(command, output, extra) {
  const lines = String(output ?? "").split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
  const names = programNames(command);
  for (const line of lines) {
    const match = NOT_RECOGNIZED.exec(line) ?? NOT_FOUND.exec(line);
    if (!match) continue;
    const name = match[1].toLowerCase();
    if (names.has(name) || KNOWN_TOOLS.has(name)) return { line, name: match[1] };
  }
  const helper = lines.find((l) => NO_PYTHON.test(l) || NO_HELPER.test(l));
  if (helper) return { line: helper };
  const os = String(extra ?? "").split(/\r?\n/).map((l) => l.trim()).find((l) => OS_ERROR.test(l));
  return os ? { line: os } : null;
}

/** Why a check could not run on this machine, or null when its failure is the project's. */
export function machineFailure(command, output, extra) {
  const text = String(output ?? "");
  if (showsFailures(text)) return null;
  const found = machineLine(command, text, extra);
  if (!found) return null;
  const name = found.name ?? (firstWord(command) || "the check");
  return `Could not run this check on this machine: \`${name}\` did not start (${found.line}). The cause is this computer or Ostley, not the app, so it was not sent to the agent to fix. Install or repair the tool and run the check again.`;
}

/** The sections of a unit-test output (between "== … ==" header lines) that are one line long. */
export function singleLineSections(output) {
  const sections = [];
  let current = null;
  const lines = String(output ?? "").split(/\r?\n/);
  const headed = lines.some((l) => /^== .* ==$/.test(l));
  if (!headed) return lines.filter((l) => l.trim()).length === 1 ? lines.join("\n").trim() : "";
  for (const line of lines) {
    if (/^== .* ==$/.test(line)) {
      current = [];
      sections.push(current);
    } else if (current && line.trim()) current.push(line);
  }
  return sections.filter((s) => s.length === 1).map((s) => s[0]).join("\n");
}

const REFUSED = /ECONNREFUSED|ERR_CONNECTION_REFUSED|Connection refused|Failed to connect to/i;
const LOCAL = /localhost|127\.0\.0\.1|::1\]?:\d+/i;
const RETRYING = /wait-on|waiting for|retry|retrying/i;

/** Whether a functional run failed only because the app it calls was not running. */
export function appNotRunning(output) {
  const text = String(output ?? "");
  if (showsFailures(text)) return false;
  return text.split(/\r?\n/).some((l) => REFUSED.test(l) && LOCAL.test(l) && !RETRYING.test(l));
}

/** The result of a command check from its exit code and output. */
export function commandResult(id, cmd, code, output, extra) {
  const out = String(output ?? "");
  const parsed = parseTestOutput(out);
  const base = { cmd, code, out, passed: parsed.passed, failed: parsed.failed, skipped: parsed.skipped, cases: parsed.cases };
  if (code !== 0) {
    const reason = machineFailure(cmd, out, extra);
    return reason ? { ...base, state: "empty", reason } : { ...base, state: "fail" };
  }
  if ((id === "tests" || id === "functional") && noTestsRan(out)) return { ...base, state: "fail", reason: NO_TESTS_RAN };
  return { ...base, state: "pass" };
}

/** The result of a check whose call was refused: the machine's fault, or the project's. */
export function refusedResult(cmd, failure) {
  const text = errorText(failure);
  // The gates file's commands wait for the user to confirm them: nothing the project did wrong.
  const at = text.indexOf(GATES_UNCONFIRMED);
  if (at >= 0) return { state: "empty", cmd, reason: text.slice(at + GATES_UNCONFIRMED.length).replace(/^:\s*/, ""), unconfirmed: true };
  const searched = text.split(/Logs:|Last server output:/)[0];
  const reason = machineFailure(cmd, "", searched);
  return reason ? { state: "empty", cmd, reason } : { state: "fail", cmd, reason: text };
}

const PLAYWRIGHT_CONFIGS = ["playwright.config.ts", "playwright.config.js", "playwright.config.mjs", "playwright.config.cjs", "playwright.config.mts"];

/** The local port a Playwright config expects a server on that it does not start itself, or null. */
export function playwrightPort(configText) {
  if (/\bwebServer\s*:/.test(configText)) return null;
  const match = /baseURL\s*:\s*["'`](https?):\/\/(localhost|127\.0\.0\.1)(?::(\d+))?/.exec(configText);
  if (!match) return null;
  return { host: match[2], port: Number(match[3] ?? (match[1] === "https" ? 443 : 80)) };
}

// Exits 0 on the first host that takes a connection on the port, 1 when none does within 3 s.
function probeScript({ host, port }) {
  const hosts = host === "127.0.0.1" ? ["127.0.0.1"] : ["localhost", "::1", "127.0.0.1"];
  return `node -e "const n=require('net');let l=${hosts.length};setTimeout(()=>process.exit(1),3000);`
    + `for(const h of ${JSON.stringify(hosts).replace(/"/g, "'")}){const s=n.connect(${port},h,()=>process.exit(0));s.on('error',()=>{if(--l===0)process.exit(1)})}"`;
}

async function playwrightBlocked(call, workspace, command) {
  if (!/\bplaywright\b|test:e2e/.test(command)) return null;
  let config = null;
  for (const rel of PLAYWRIGHT_CONFIGS) {
    try {
      const file = await call("project_file", { root: workspace, rel });
      if (file?.text) {
        config = file.text;
        break;
      }
    } catch {
      // Not there: try the next name.
    }
  }
  const target = config && playwrightPort(config);
  if (!target) return null;
  try {
    const [code] = await call("run_functional", { cwd: workspace, command: probeScript(target) });
    if (code === 0) return null;
  } catch {
    return null;
  }
  return `Not checked: the Playwright config has no webServer block, so this e2e needs the app started by hand, and nothing answers on localhost:${target.port}. Add a webServer block (build, start on that port with a temporary DB_PATH, reuseExistingServer: true) so the check can start the app itself, or start the app and run the check again.`;
}

const teamCwd = (workspace, cwd) => (cwd && cwd !== "." ? workspace.replace(/\/+$/, "") + "/" + cwd : workspace);

/**
 * Runs one check. `call` is the command bridge; `inputs` holds the workspace, the web facts
 * (`dir`, `serve`, `url`), the test command and the functional command.
 */
export async function runOneCheck(call, check, inputs) {
  const { workspace } = inputs;
  const web = { dir: inputs.dir || workspace, serve: inputs.serve ?? "", url: inputs.url ?? "" };
  const attempt = async (cmd, job) => {
    try {
      return await job();
    } catch (failure) {
      return refusedResult(cmd, failure);
    }
  };
  switch (check.id) {
    case "tests": {
      const cmd = inputs.testCommand?.trim() || check.gate?.command?.trim() || "";
      if (cmd) {
        return attempt(cmd, async () => {
          const [code, output] = await call("run_functional", { cwd: workspace, command: cmd });
          return commandResult("tests", cmd, code, output);
        });
      }
      return attempt("", async () => {
        const answer = await call("run_tests", { cwd: workspace });
        if (!answer?.detected) return { state: "fail", cmd: answer?.cmd ?? "", reason: answer?.output?.trim() || NO_TEST_COMMAND, needsCommand: true };
        return commandResult("tests", answer.cmd, answer.passed ? 0 : 1, answer.output, singleLineSections(answer.output));
      });
    }
    case "web-smoke":
      return attempt(web.serve, async () => {
        const output = await call("web_smoke", web);
        return { state: "pass", cmd: web.serve || web.url, out: String(output ?? "") };
      });
    case "visual":
      try {
        const shots = await call("capture_web_devices", web);
        const list = Array.isArray(shots) ? shots : [];
        return list.length ? { state: "pass", shots: list } : { state: "fail", reason: NO_SCREENSHOT, shots: [] };
      } catch (failure) {
        return { state: "fail", reason: errorText(failure), shots: [] };
      }
    case "functional": {
      const cmd = inputs.functionalCommand;
      const blocked = await playwrightBlocked(call, workspace, cmd);
      if (blocked) return { state: "empty", cmd, reason: blocked };
      return attempt(cmd, async () => {
        const [code, output] = await call("run_functional", { cwd: workspace, command: cmd });
        if (code !== 0 && appNotRunning(output)) return { state: "empty", cmd, code, out: String(output ?? ""), reason: APP_NOT_RUNNING };
        return commandResult("functional", cmd, code, output);
      });
    }
    default: {
      const { gate } = check;
      const cwd = teamCwd(workspace, gate.cwd);
      return attempt(gate.command, async () => {
        const [code, output] = gate.argv?.length
          ? await call("run_gate_argv", { cwd, argv: gate.argv })
          : await call("run_functional", { cwd, command: gate.command });
        return commandResult(check.id, gate.command, code, output);
      });
    }
  }
}
