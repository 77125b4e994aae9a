// The run coordinator's side of the stand-in agent: the sub-commands with which the program resumes
// parallel runs and flows, sends and reads their mail, and asks for the governance policy.
//
//   tasks resume RUN          takes the run in .nestrel/runs/RUN: writes the lock agent.<N>.json
//                             (pid, heartbeat_ms every 200 ms) and state.json, then follows the
//                             command journal commands.jsonl: par_pause / par_resume set the state's
//                             status (and a lane's), par_raise_budget adds 1000 tokens to the budget
//                             and logs a budget_raised decision in decisions.jsonl, par_stop marks the
//                             lock released, writes the status "stopped" and exits 0. A budget that
//                             runs out (STAND_IN_BUDGET_STEPS steps of 100 ms) logs budget_stop.
//                             A run whose state.json already holds a run snapshot ("v": 1) is
//                             followed as the page reads it instead (followSnapshot below).
//   flow resume RUN --unattended|--attended --json
//                             writes the flow .nestrel/flows/f-RUN: events.jsonl, plan-progress.json
//                             (a plan progress of two items in two waves) and a split decision in
//                             decisions.jsonl, tells the agent holding the run in .nestrel/runs/RUN
//                             (when there is one) to go on, then exits 0
//   flow send RUN TO --type KIND [--reply-to ID] -- [TEXT]
//                             appends the message to the run's mail.jsonl and prints "✉ sent to TO"
//   flow inbox RUN --json     prints {"boxes": …} of that mail, by recipient (a line that has its
//                             own id and from, as a lane's question has, keeps them)
//   policy --json --gateway URL
//                             prints STAND_IN_POLICY (a JSON text; "hang" never ends, "bad-utf8"
//                             prints a byte that is not UTF-8), exiting with STAND_IN_POLICY_EXIT
//
// Every file is written under the working folder, the project the program started it in.

import { appendFileSync, existsSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// Whole files only, through a rename, as a coordinator must write its lock and state: the program
// and the tests read them at any moment, and a file caught between its truncation and its write
// would read as empty (an empty lock reads as a run nobody holds).
function writeJson(path, value) {
    const temp = `${path}.${process.pid}.tmp`;
    writeFileSync(temp, JSON.stringify(value, null, 2));
    renameSync(temp, path);
}

function readLines(path) {
    try {
        return readFileSync(path, "utf8").split("\n").filter((line) => line.trim() !== "");
    } catch {
        return [];
    }
}

// The journal's commands for this run written after its first `seen` lines, parsed, each with the
// count of lines read once it is (a line that is not JSON is skipped), and the count of all.
function commandsSince(folder, runId, seen) {
    const lines = readLines(join(folder, "commands.jsonl"));
    const commands = [];
    lines.slice(seen).forEach((line, i) => {
        try {
            const command = JSON.parse(line);
            if (command.run_id === runId) commands.push({ command, read: seen + i + 1 });
        } catch {
            // not a command
        }
    });
    return { commands, seen: Math.max(seen, lines.length) };
}

function readJson(path) {
    try {
        return JSON.parse(readFileSync(path, "utf8"));
    } catch {
        return null;
    }
}

const FINISHED = new Set(["done", "failed", "stopped", "dropped"]);

// Goes on with a run whose state is a snapshot of the form the page shows: every 100 ms each
// running lane moves on by STAND_IN_LANE_STEP (0.005) of its work and spends tokens, and the
// journal's commands act on the run or a lane as the page asks: par_pause parks (the state
// needs_you, paused_by_user), par_resume and a flow resume go on, par_stop stops a lane, or the
// whole run (then the lock is released and it exits), par_raise_budget adds half a lane's token
// budget and lets a lane held at its budget go on. A lane that asked a question ("asked ID: …" in
// its step) goes on once its mailbox holds the answer. When every lane has finished the run is done.
function followSnapshot(runId, folder, lockPath, snap, env) {
    const step = Number(env.STAND_IN_LANE_STEP ?? 0.005);
    let released = false;
    const writeLock = () => writeJson(lockPath, { pid: process.pid, heartbeat_ms: Date.now(), released });
    const writeState = () => writeJson(join(folder, "state.json"), snap);
    const run = snap.run;
    const laneOf = (id) => snap.lanes.find((l) => l.lane_id === id);
    const goOn = (target) => {
        target.state = "running";
        delete target.reason_code;
    };
    const park = (target) => {
        target.state = "needs_you";
        target.reason_code = "paused_by_user";
    };
    const end = (state) => {
        run.state = state;
        released = true;
        writeLock();
        writeState();
        process.exit(0);
    };
    let seenCommands = readLines(join(folder, "commands.jsonl")).length;
    goOn(run);
    const tick = () => {
        const fresh = commandsSince(folder, runId, seenCommands);
        seenCommands = fresh.seen;
        for (const { command } of fresh.commands) {
            const lane = command.lane_id ? laneOf(command.lane_id) : null;
            if (command.lane_id && !lane) continue;
            if (command.cmd === "par_pause") park(lane ?? run);
            else if (command.cmd === "par_resume" || command.cmd === "flow_resume") goOn(lane ?? run);
            else if (command.cmd === "par_raise_budget" && lane) {
                lane.budget = { ...lane.budget, tokens: Math.round((lane.budget?.tokens ?? 1000) * 1.5) };
                if (lane.reason_code === "budget_reached") goOn(lane);
            } else if (command.cmd === "par_stop" && lane) {
                lane.state = "stopped";
                lane.reason_code = "stopped_by_user";
            } else if (command.cmd === "par_stop") {
                for (const l of snap.lanes) if (!FINISHED.has(l.state)) l.state = "stopped";
                run.reason_code = "stopped_by_user";
                end("stopped");
            }
        }
        const mail = readLines(mailPath(runId)).map((text) => JSON.parse(text));
        for (const lane of snap.lanes) {
            const asked = /^asked (m-[0-9]+-[0-9a-f]{8}):/.exec(lane.step ?? "");
            const answer = asked && mail.find((m) => m.to === lane.lane_id && m.type === "answer" && m.reply_to === asked[1]);
            if (lane.state === "needs_you" && answer) {
                goOn(lane);
                lane.step = `answered: ${answer.text}`;
            }
        }
        if (run.state === "running") {
            run.usage.elapsed_ms += 100;
            for (const lane of snap.lanes.filter((l) => l.state === "running")) {
                lane.progress = Math.min(1, (lane.progress ?? 0) + step);
                lane.usage = { ...lane.usage, elapsed_ms: (lane.usage?.elapsed_ms ?? 0) + 100, tokens_out: (lane.usage?.tokens_out ?? 0) + 40 };
                if (lane.progress >= 1) lane.state = "done";
            }
        }
        run.done = snap.lanes.filter((l) => l.state === "done").length;
        run.needs_you = snap.lanes.filter((l) => l.state === "needs_you").length;
        run.agents = snap.lanes.filter((l) => !FINISHED.has(l.state)).length;
        run.usage.tokens_out = snap.lanes.reduce((n, l) => n + (l.usage?.tokens_out ?? 0), 0);
        if (snap.lanes.every((l) => FINISHED.has(l.state))) {
            snap.result = { ok: snap.lanes.every((l) => l.state === "done" || l.state === "dropped") };
            end("done");
        }
        writeLock();
        writeState();
    };
    writeLock();
    writeState();
    setInterval(tick, 100);
}

function resumeRun(runId, env) {
    const folder = join(process.cwd(), ".nestrel", "runs", runId);
    if (!existsSync(join(folder, "program.json"))) {
        process.stderr.write(`✗ run ${runId} has no journal\n`);
        process.exit(2);
    }
    const numbers = readdirSync(folder)
        .map((name) => /^agent\.(\d{1,9})\.json$/.exec(name))
        .filter(Boolean)
        .map((m) => Number(m[1]));
    const lockPath = join(folder, `agent.${numbers.length ? Math.max(...numbers) + 1 : 1}.json`);
    const seen = readJson(join(folder, "state.json"));
    if (seen?.v === 1) return followSnapshot(runId, folder, lockPath, seen, env);
    const state = { status: "running", resumed_by: process.pid, lanes: {}, budget_tokens: 1000, steps: 0, seen: 0 };
    let released = false;
    const writeLock = () => writeJson(lockPath, { pid: process.pid, heartbeat_ms: Date.now(), released });
    const writeState = () => writeJson(join(folder, "state.json"), state);
    const decide = (decision, by, via, subject, before, after) =>
        appendFileSync(
            join(folder, "decisions.jsonl"),
            JSON.stringify({
                kind: "framework",
                domain: "orchestration",
                run: runId,
                id: `${decision}-${state.steps}-${state.seen}`,
                at: Date.now(),
                decision,
                by,
                via,
                subject,
                reason_codes: [],
                budget_before: before,
                budget_after: after,
            }) + "\n",
        );
    writeLock();
    writeState();
    const budgetSteps = Number(env.STAND_IN_BUDGET_STEPS ?? 0);

    const tick = () => {
        const fresh = commandsSince(folder, runId, state.seen);
        for (const { command, read } of fresh.commands) {
            // A decision's id counts the lines read up to its command, so two in one tick differ.
            state.seen = read;
            const target = command.lane_id ? (state.lanes[command.lane_id] ??= {}) : state;
            if (command.cmd === "par_pause") target.status = "paused";
            else if (command.cmd === "par_resume") target.status = "running";
            else if (command.cmd === "par_raise_budget") {
                const before = { tokens: state.budget_tokens, cost_micros: null };
                state.budget_tokens += 1000;
                const subject = command.lane_id ? { type: "lane", id: command.lane_id } : { type: "run", id: runId };
                decide("budget_raised", "user", "par_raise_budget", subject, before, { tokens: state.budget_tokens, cost_micros: null });
            } else if (command.cmd === "par_stop") {
                state.status = "stopped";
                released = true;
                writeLock();
                writeState();
                process.exit(0);
            }
        }
        state.seen = fresh.seen;
        if (state.status === "running") {
            state.steps += 1;
            if (budgetSteps && state.steps === budgetSteps) {
                state.status = "budget_stopped";
                decide("budget_stop", "framework", "step_boundary", { type: "run", id: runId }, { tokens: state.budget_tokens, cost_micros: null }, null);
            }
        }
        writeLock();
        writeState();
    };
    setInterval(tick, 100);
}

function resumeFlow(runId, args) {
    const mode = args.includes("--unattended") ? "unattended" : args.includes("--attended") ? "attended" : null;
    if (!mode || args.at(-1) !== "--json") {
        process.stderr.write("✗ flow resume needs --unattended or --attended, then --json\n");
        process.exit(64);
    }
    const flow = join(process.cwd(), ".nestrel", "flows", `f-${runId}`);
    mkdirSync(flow, { recursive: true });
    const at = Date.now();
    appendFileSync(join(flow, "events.jsonl"), JSON.stringify({ type: "flow_resumed", run: runId, mode, at }) + "\n");
    writeJson(join(flow, "plan-progress.json"), {
        run: runId,
        done: 1,
        total: 2,
        progress: {
            title: "Greeting",
            pct: 50,
            done: 1,
            total: 2,
            left: 1,
            phases: [{ id: "build", title: "Build", state: "active", done: 1, total: 2 }],
            items: [
                { id: "a", title: "Say hello", phase: "build", state: "done" },
                { id: "b", title: "Say goodbye", phase: "build", state: "active" },
            ],
        },
    });
    appendFileSync(
        join(flow, "events.jsonl"),
        JSON.stringify({ type: "evidence", record: { kind: "todo_graph", ok: true, data: { waves: [["a"], ["b"]] } }, at }) + "\n",
    );
    const run = join(process.cwd(), ".nestrel", "runs", runId);
    if (existsSync(run)) appendFileSync(join(run, "commands.jsonl"), JSON.stringify({ cmd: "flow_resume", run_id: runId }) + "\n");
    appendFileSync(
        join(flow, "decisions.jsonl"),
        JSON.stringify({
            kind: "framework",
            domain: "orchestration",
            id: `split-${at}`,
            run: `f-${runId}`,
            at,
            subject: { type: "split", id: `f-${runId}` },
            decision: "sequential",
            reason_codes: ["resumed"],
            evidence_ids: [],
            confidence: "high",
            by: "framework",
            via: "auto",
            orchestration: {
                lanes: 1,
                mode: "sequential",
                waves: [["a"]],
                decision_ref: {
                    plan_digest: null,
                    base_sha: null,
                    item_ids: ["a"],
                    slots: { pool: 1, free: 1 },
                    provenance: { par_auto: { on: false, source: "default" }, light: false, max_parallel: null },
                },
            },
        }) + "\n",
    );
    console.log(JSON.stringify({ resumed: runId, mode }));
}

function mailPath(runId) {
    return join(process.cwd(), ".nestrel", "runs", runId, "mail.jsonl");
}

function sendMail(args) {
    const [runId, to] = args;
    const type = args[args.indexOf("--type") + 1];
    const reply = args.includes("--reply-to") ? args[args.indexOf("--reply-to") + 1] : null;
    const rest = args.slice(args.indexOf("--") + 1);
    if (!existsSync(join(process.cwd(), ".nestrel", "runs", runId))) {
        process.stderr.write(`✗ no run ${runId}\n\n`);
        process.exit(1);
    }
    appendFileSync(mailPath(runId), JSON.stringify({ to, type, reply_to: reply, text: rest[0] ?? "", argc: rest.length }) + "\n");
    console.log(`✉ sent to ${to}`);
}

function readInbox(runId, env) {
    if (env.STAND_IN_INBOX === "garbage") {
        console.log("not json");
        return;
    }
    const boxes = {};
    readLines(mailPath(runId)).forEach((line, i) => {
        const mail = JSON.parse(line);
        (boxes[mail.to] ??= []).push({ id: mail.id ?? `m-${i + 1}-0000000${i}`, type: mail.type, from: mail.from ?? { kind: "coordinator" }, text: mail.text, reply_to: mail.reply_to ?? null });
    });
    console.log(JSON.stringify({ boxes }));
}

function printPolicy(args, env) {
    const policy = env.STAND_IN_POLICY ?? JSON.stringify({ gates: [{ id: "lint", argv: ["true"], cwd: "." }], gateway: args[args.indexOf("--gateway") + 1] });
    if (policy === "hang") return setInterval(() => {}, 1 << 30);
    if (policy === "bad-utf8") process.stdout.write(Buffer.from([0x7b, 0xff, 0x7d]));
    else process.stdout.write(policy);
    process.exitCode = Number(env.STAND_IN_POLICY_EXIT ?? 0);
}

// Answers the sub-commands above; false for any other. When STAND_IN_ENV_LOG names a file, each of
// them first appends its argv and the service key it was given (or null) there as one JSON line.
export function runCoordinatorCommand(argv, env) {
    const [first, second, ...rest] = argv;
    const known = (first === "tasks" && second === "resume") || (first === "flow" && ["resume", "send", "inbox"].includes(second)) || first === "policy";
    if (known && env.STAND_IN_ENV_LOG)
        appendFileSync(env.STAND_IN_ENV_LOG, JSON.stringify({ argv, pid: process.pid, key: process.env.NESTREL_API_KEY ?? null, url: process.env.NESTREL_URL ?? null }) + "\n");
    if (first === "tasks" && second === "resume") resumeRun(rest[0], env);
    else if (first === "flow" && second === "resume") resumeFlow(rest[0], rest.slice(1));
    else if (first === "flow" && second === "send") sendMail(rest);
    else if (first === "flow" && second === "inbox") readInbox(rest[0], env);
    else if (first === "policy") printPolicy(argv, env);
    else return false;
    return true;
}
