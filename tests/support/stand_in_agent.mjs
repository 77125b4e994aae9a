// A stand-in for the coding agent, speaking its protocol for tests: the command lines the program
// uses, JSON lines on stdin ("message", "continue", "approve", "answer") and JSON event lines on
// stdout (ready, text, tool, tool_result, permission, decision_required, decision_made, turn_done,
// paused). No dependencies beyond node itself.
//
// What it does is chosen by the prompt of the first message, a line "@stand-in <scenario> [arg]":
//   finish            answers and exits 0
//   lines N           prints N text events, then a turn_done, and exits 0
//   permission        asks for permission and waits for an "approve" line, then exits 0
//   decision          asks a decision and waits for an "answer" line, then waits for more
//   tool PATH         writes PATH (a tool event and its result), then exits 0
//   spec PATH         writes a spec document at PATH with write_file (two check boxes), then exits 0
//   env               prints an "env" event with its argv, working folder and environment, exits 0
//   pause CAUSE       reports a pause with that cause and exits 75
//   crash N           exits with code N at once
//   hang              never answers and never exits on its own
//   tree              starts a child process that never ends, prints {"type":"child","pid":…}
//                     and never exits on its own (ending it must end the whole tree)
//   stream N GAP      prints N text events GAP ms apart, each "<i> <monotonic ns>", then a
//                     turn_done, and exits 0
//   flood RATE SECS [WAIT]  prints RATE mixed lines a second (text, tool calls with long output, file
//                     writes, context, a turn's end every 240 lines) for SECS seconds, then "flood done: N lines", exits 0;
//                     with WAIT it first says "flood in WAIT s" and waits that many seconds; each text
//                     line says when it was written ("step N, written at MS", wall-clock milliseconds)
//   plan [NAME]       works a plan of four items with a plan file, live progress events and a
//                     hand-off at its end: see stand_in_plan.mjs
//   road PATH         the main road in the agent's own line form: writes PATH in its folder, thinks
//                     for STAND_IN_ROAD_PAUSE_MS (2500), asks to run a risky command (permission
//                     with toolName), then asks a decision
//                     with option objects, and ends its turn with the chosen option; exits 0
// Without a scenario it answers every message with a turn and waits for the next one; it exits 0
// when its stdin closes.
//
// `slots sync --json` prints {"org_cap": STAND_IN_ORG_CAP} (raw JSON text; "none" prints nothing,
// "hang" never ends), writes org_cap.json into VEMRA_SLOTS_DIR and exits with STAND_IN_SYNC_EXIT.
// `controls check` answers the review-blocks check after STAND_IN_CONTROLS: "pass" (the default)
// exits 0, "block TEXT" prints TEXT and exits 3, "exit N" exits N silently, "hang" never ends.
// The run coordinator's sub-commands (tasks resume, flow resume/send/inbox, policy) are answered by
// run_coordinator.mjs, `quality` by quality_report.mjs, `deploy` and `github` by stand_in_actions.mjs.
// When STAND_IN_CALLS names a file, every start appends its argv there as one JSON line.
//
// The agent's environment is rebuilt from a fixed list, so the STAND_IN_* settings may also come
// from $HOME/stand-in.json (an object of those names), which the variables override.

import { appendFileSync, writeFileSync, mkdirSync, readFileSync } from "node:fs";
import { dirname } from "node:path";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { spawn } from "node:child_process";
import { busyAgentLine } from "./busy_agent_lines.mjs";
import { runCoordinatorCommand } from "./run_coordinator.mjs";
import { qualityReportCommand } from "./quality_report.mjs";
import { actionsCommand } from "./stand_in_actions.mjs";
import { runAsk } from "./stand_in_ask.mjs";
import { StandInSession } from "./stand_in_sessions.mjs";
import { analysisCommand } from "./stand_in_analysis.mjs";
import { runPlanScenario } from "./stand_in_plan.mjs";

const argv = process.argv.slice(2);
const env = { ...readSettings(), ...process.env };

function readSettings() {
    try {
        return JSON.parse(readFileSync(join(process.env.HOME ?? "/nonexistent", "stand-in.json"), "utf8"));
    } catch {
        return {};
    }
}

if (env.STAND_IN_CALLS) appendFileSync(env.STAND_IN_CALLS, JSON.stringify(argv) + "\n");

let ownSession = null; // the session file of a stream run

function emit(event) {
    process.stdout.write(JSON.stringify(event) + "\n");
    ownSession?.sawEvent(event);
}

// Standard output is a pipe, which node writes to later: end once it has taken every event.
function exitWhenWritten(code) {
    process.stdout.write("", () => process.exit(code));
}

function hangForever() {
    setInterval(() => {}, 1 << 30);
}

if (argv[0] === "slots" && argv[1] === "sync") {
    const cap = env.STAND_IN_ORG_CAP ?? "null";
    if (cap === "hang") {
        hangForever();
    } else {
        if (cap !== "none") {
            process.stdout.write(`{"org_cap": ${cap}}\n`);
            if (env.VEMRA_SLOTS_DIR) {
                mkdirSync(env.VEMRA_SLOTS_DIR, { recursive: true });
                writeFileSync(join(env.VEMRA_SLOTS_DIR, "org_cap.json"), `{"max_live_agents": ${cap}}`);
            }
        }
        process.exitCode = Number(env.STAND_IN_SYNC_EXIT ?? 0);
    }
} else if (argv[0] === "controls" && argv[1] === "check") {
    const [verdict, ...rest] = String(env.STAND_IN_CONTROLS ?? "pass").split(" ");
    if (verdict === "hang") {
        hangForever();
    } else if (verdict === "block") {
        process.stdout.write(`  ${rest.join(" ")}\n`);
        process.exitCode = 3;
    } else {
        process.exitCode = verdict === "exit" ? Number(rest[0]) : 0;
    }
} else if (argv[0] === "stream" && argv.includes("--ask")) {
    runAsk(argv, env);
} else if (argv[0] === "stream") {
    runStream();
} else if (runCoordinatorCommand(argv, env)) {
    // The run coordinator's sub-commands: see run_coordinator.mjs.
} else if (qualityReportCommand(argv, env)) {
    // The quality report: see quality_report.mjs.
} else if (analysisCommand(argv, env)) {
    // The manifest, spec, debug and profile sub-commands: see stand_in_analysis.mjs.
} else if (actionsCommand(argv, env)) {
    // Deploy and GitHub: see stand_in_actions.mjs.
} else {
    process.stderr.write(`stand-in agent: unknown command ${argv.join(" ")}\n`);
    process.exit(64);
}

function runStream() {
    const gateway = argv.indexOf("--gateway");
    if (gateway < 0 || !argv.includes("--attended")) {
        process.stderr.write("stand-in agent: missing --gateway or --attended\n");
        process.exit(64);
    }
    if (!env.NESTREL_API_KEY) {
        process.stderr.write("stand-in agent: no NESTREL_API_KEY\n");
        process.exit(65);
    }
    if (argv.some((a) => a.includes(env.NESTREL_API_KEY))) {
        process.stderr.write("stand-in agent: the key is on the command line\n");
        process.exit(66);
    }
    const resume = argv.indexOf("--resume");
    const session = resume >= 0 ? argv[resume + 1] : `stand-in-${process.pid}`;
    ownSession = new StandInSession(env, session, { cwd: process.cwd(), project: env.NESTREL_PROJECT_DIR });
    ownSession.hold(env.STAND_IN_ON_TERM);
    emit({ type: "ready", session });

    let scenario = null;
    let waiting = null; // the line type the current scenario waits for
    let toolId = 0;

    const input = createInterface({ input: process.stdin });
    input.on("line", (line) => {
        let msg;
        try {
            msg = JSON.parse(line);
        } catch {
            emit({ type: "text", text: `stand-in agent: not JSON: ${line}` });
            return;
        }
        if (waiting && msg.type === waiting) return resumeScenario(msg);
        if (msg.type === "message") {
            ownSession.userSaid(msg.text ?? "");
            if (scenario === null) {
                // The program may put a project orientation before the task, which then follows "Task: ".
                const m = /^(?:Task: )?@stand-in\s+(\S+)(?:\s+(.*))?$/m.exec(msg.text ?? "");
                scenario = m ? { name: m[1], arg: (m[2] ?? "").trim() } : { name: "chat", arg: "" };
                return startScenario(msg);
            }
            emit({ type: "message_started" });
            emit({ type: "text", text: `you said: ${msg.text}` });
            emit({ type: "turn_done", complete: true, text: `you said: ${msg.text}` });
        } else if (msg.type === "continue") {
            emit({ type: "text", text: "continuing" });
            emit({ type: "turn_done", complete: true });
        }
    });
    input.on("close", () => {
        if (scenario?.name !== "hang") exitWhenWritten(0);
    });

    function startScenario(msg) {
        const { name, arg } = scenario;
        emit({ type: "message_started" });
        switch (name) {
            case "finish":
                emit({ type: "text", text: "done" });
                emit({ type: "turn_done", complete: true, text: "done" });
                return exitWhenWritten(0);
            case "lines": {
                const n = Number(arg || 1);
                for (let i = 0; i < n; i++) emit({ type: "text", text: `line ${i}` });
                emit({ type: "turn_done", complete: true });
                return exitWhenWritten(0);
            }
            case "permission":
                waiting = "approve";
                return emit({ type: "permission", tool: "bash", input: { command: "ls" } });
            case "decision":
                waiting = "answer";
                return emit({ type: "decision_required", id: "d1", question: "Which one?", options: ["a", "b"], multiSelect: false });
            case "tool": {
                const id = `t${++toolId}`;
                emit({ type: "tool", id, name: "write", input: { path: arg } });
                emit({ type: "tool_result", id, ok: true });
                emit({ type: "turn_done", complete: true });
                return exitWhenWritten(0);
            }
            case "spec": {
                const id = `t${++toolId}`;
                const content = "# Greeting spec\n\n- [ ] greet the user\n- [x] pick the words\n";
                mkdirSync(dirname(arg), { recursive: true });
                writeFileSync(arg, content);
                emit({ type: "tool", id, name: "write_file", input: { path: arg, content } });
                emit({ type: "tool_result", id, ok: true });
                emit({ type: "turn_done", complete: true, text: "Wrote the spec." });
                return exitWhenWritten(0);
            }
            case "env":
                emit({ type: "env", argv, cwd: process.cwd(), env: { ...process.env }, message: msg });
                emit({ type: "turn_done", complete: true });
                return exitWhenWritten(0);
            case "pause":
                emit({ type: "paused", cause: arg || "network" });
                return exitWhenWritten(75);
            case "crash":
                return process.exit(Number(arg || 1));
            case "hang":
                process.stdin.pause();
                return hangForever();
            case "tree": {
                const child = spawn(process.execPath, ["-e", "setInterval(() => {}, 1 << 30)"], { stdio: "ignore" });
                emit({ type: "child", pid: child.pid });
                return hangForever();
            }
            case "stream": {
                const [count, gap] = arg.split(/\s+/).map(Number);
                let i = 0;
                const next = () => {
                    if (i === count) {
                        emit({ type: "turn_done", complete: true });
                        return exitWhenWritten(0);
                    }
                    emit({ type: "text", text: `${i++} ${process.hrtime.bigint()}` });
                    setTimeout(next, gap || 0);
                };
                return next();
            }
            case "flood": {
                // A busy agent: RATE lines a second for SECONDS, in 10 ms ticks.
                const [rate, seconds, wait = 0] = arg.split(/\s+/).map(Number);
                const total = rate * seconds;
                const perTick = Math.max(1, Math.round(rate / 100));
                let started = Date.now();
                let i = 0;
                const tick = () => {
                    // Catch up with the wall clock, so a slow tick never lowers the rate.
                    const due = Math.min(total, Math.ceil(((Date.now() - started) / 1000) * rate) + perTick);
                    // The time of the write itself: a tick writes a few dozen lines.
                    while (i < due) emit(busyAgentLine(i++, { at: performance.timeOrigin + performance.now() }));
                    if (i < total) return setTimeout(tick, 10);
                    emit({ type: "text", text: `flood done: ${total} lines` });
                    emit({ type: "turn_done", complete: true, text: `flood done: ${total} lines` });
                    ownSession.held = false;
                    ownSession.save();
                    return exitWhenWritten(0);
                };
                ownSession.held = true;
                if (!(wait > 0)) return tick();
                emit({ type: "text", text: `flood in ${wait} s` });
                return setTimeout(() => { started = Date.now(); tick(); }, wait * 1000);
            }
            case "plan":
                return runPlanScenario({ emit, env, session, name: arg });
            case "road": {
                const path = arg || "greeting.txt";
                emit({ type: "text", text: "Let me add the greeting." });
                emit({ type: "tool", id: "r1", name: "write_file", input: { path, content: "hello\n" } });
                mkdirSync(dirname(join(process.cwd(), path)), { recursive: true });
                writeFileSync(join(process.cwd(), path), "hello\n");
                emit({ type: "tool_result", id: "r1", name: "write_file", ok: true, tail: "wrote 6 bytes", ms: 3 });
                waiting = "approve";
                // A pause while it thinks, so that a window can show the task at work.
                setTimeout(() => emit({
                    type: "permission",
                    toolName: "bash",
                    input: { command: "rm -rf build && git push --force origin main" },
                    reason: "Clean the build folder and publish the branch",
                }), Number(env.STAND_IN_ROAD_PAUSE_MS ?? 2500));
                return;
            }
            default:
                emit({ type: "text", text: `you said: ${msg.text}` });
                return emit({ type: "turn_done", complete: true, text: `you said: ${msg.text}` });
        }
    }

    function resumeRoad(msg) {
        if (msg.type === "approve") {
            emit({ type: "tool", id: "r2", name: "bash", input: { command: "rm -rf build", description: "Remove the build folder" } });
            emit({ type: "tool_result", id: "r2", name: "bash", ok: msg.answer !== "deny", tail: `answer ${msg.answer}`, ms: 12 });
            waiting = "answer";
            return emit({
                type: "decision_required",
                id: "d-road",
                header: "Greeting",
                question: "Which greeting should the file use?",
                category: "product_choice",
                multiSelect: false,
                options: [{ label: "Short", recommended: true }, { label: "Long", description: "A full sentence" }],
            });
        }
        const options = ["Short", "Long"];
        const picked = (msg.choice ?? []).map((i) => options[i] ?? String(i));
        emit({ type: "decision_made", id: msg.id, header: "Greeting", choice: picked });
        emit({ type: "text", text: `Added the greeting (${picked.join(", ")}).` });
        emit({ type: "turn_done", complete: true, stopKind: "complete", text: "", usage: { costUsd: 0.0042 } });
        return exitWhenWritten(0);
    }

    function resumeScenario(msg) {
        waiting = null;
        if (scenario?.name === "road") return resumeRoad(msg);
        if (msg.type === "approve") {
            emit({ type: "tool_result", id: "perm", ok: msg.answer !== "deny", tail: `answer ${msg.answer}` });
            emit({ type: "turn_done", complete: true });
            return exitWhenWritten(0);
        }
        emit({ type: "decision_made", id: msg.id, choice: msg.choice });
        emit({ type: "turn_done", complete: true, text: `chose ${JSON.stringify(msg.choice)}` });
    }
}
