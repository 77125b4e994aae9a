// The quality-report side of the stand-in agent: `quality --json [--run CHECK --yes] [--scope S]
// [--implementer I]` prints a JSON report naming the checks it ran and the flags it was given, and
// exits with STAND_IN_QUALITY_EXIT. STAND_IN_QUALITY chooses another answer: "silent" prints
// nothing on standard output and two lines on standard error, "quiet" prints nothing at all,
// "hang" never ends, "path" reports the search path it was given, and "ledger" answers a quality
// summary as the agent's tooling writes it (see `ledger` below).

import { accessSync, constants, existsSync, readFileSync } from "node:fs";
import { delimiter, join } from "node:path";

function onPath(name) {
    return (process.env.PATH ?? "").split(delimiter).some((dir) => {
        try {
            accessSync(join(dir, name), constants.X_OK);
            return true;
        } catch {
            return false;
        }
    });
}

// A summary whose security row follows the machine: semgrep missing makes it partial (with the
// hint to install it); once semgrep is on the search path it reports the finding that
// `semgrep-findings.json` in the workspace lists, or is clean. The reviews are not run until asked.
function ledger(argv) {
    const run = flag(argv, "--run");
    const findingsFile = join(process.cwd(), "semgrep-findings.json");
    const findings = existsSync(findingsFile) ? JSON.parse(readFileSync(findingsFile, "utf8")) : [];
    const row = (kind, state, extra = {}) => ({ kind, state, not_run_reason: "", models: [], tools: [], findings: [], counts: {}, ...extra });
    const reviewed = (kind) => (run === kind || run === "all"
        ? row(kind, "clean", { models: [{ alias: "reviewer", model_id: "stand-in-1" }] })
        : row(kind, "not_run"));
    let security;
    if (!onPath("semgrep")) {
        security = row("security", "partial", { tools: [{ name: "semgrep", ran: false, version: null, not_run_reason: "not_installed", install_hint: "pipx install semgrep" }] });
    } else {
        const open = findings.filter((f) => (f.outcome ?? "open") === "open");
        const counts = { open: open.length };
        for (const f of open) counts[f.severity] = (counts[f.severity] ?? 0) + 1;
        security = row("security", open.length ? "findings" : "clean", { tools: [{ name: "semgrep", ran: true, version: "1.50.0" }], findings, counts });
    }
    const rows = [reviewed("code_review"), reviewed("adversarial"), security];
    const summary = { schema: "vemra.quality.v1", overall: rows.some((r) => r.state === "findings") ? "needs work" : "ok", rows };
    if (run) summary.run = { complete: true, not_run: [], errors: [], notes: [] };
    return summary;
}

function flag(argv, name) {
    const at = argv.indexOf(name);
    return at >= 0 ? argv[at + 1] : null;
}

// Answers `quality`; false for any other sub-command.
export function qualityReportCommand(argv, env) {
    if (argv[0] !== "quality") return false;
    const mode = env.STAND_IN_QUALITY ?? "report";
    if (mode === "hang") {
        setInterval(() => {}, 1 << 30);
        return true;
    }
    if (mode === "silent") {
        process.stderr.write("checking\r\nno reviewer is configured for this project\r\n");
    } else if (mode === "ledger") {
        process.stdout.write(JSON.stringify(ledger(argv)) + "\n");
    } else if (mode === "path") {
        process.stdout.write(JSON.stringify({ path: process.env.PATH }));
    } else if (mode !== "quiet") {
        const report = {
            checks: flag(argv, "--run") ?? "none",
            yes: argv.includes("--yes"),
            scope: flag(argv, "--scope"),
            implementer: flag(argv, "--implementer"),
            findings: [],
        };
        process.stdout.write(JSON.stringify(report) + "\n");
    }
    process.exitCode = Number(env.STAND_IN_QUALITY_EXIT ?? 0);
    return true;
}
