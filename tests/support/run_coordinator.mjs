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
//   flow resume RUN --unattended|--attended --json
//                             writes the flow .nestrel/flows/f-RUN: events.jsonl, plan-progress.json
//                             and a split decision in decisions.jsonl, then exits 0
//   flow send RUN TO --type KIND [--reply-to ID] -- [TEXT]
//                             appends the message to the run's mail.jsonl and prints "✉ sent to TO"
//   flow inbox RUN --json     prints {"boxes": …} of that mail, by recipient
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
        const lines = readLines(join(folder, "commands.jsonl"));
        for (const line of lines.slice(state.seen)) {
            state.seen += 1;
            let command;
            try {
                command = JSON.parse(line);
            } catch {
                continue;
            }
            if (command.run_id !== runId) continue;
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
    writeJson(join(flow, "plan-progress.json"), { run: runId, done: 1, total: 2 });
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
        (boxes[mail.to] ??= []).push({ id: `m-${i + 1}-0000000${i}`, type: mail.type, from: { kind: "coordinator" }, text: mail.text, reply_to: mail.reply_to });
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
