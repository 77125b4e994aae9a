// The project analysis side of the stand-in agent: the sub-commands run outside a task for the
// architecture manifest, spec flows, the debug view and the user's profile.
//
//   assurance manifest show --json | confirm FIELD | proposals
//   spec show [TARGET] --json | spec answer FLOW [QID] ANSWER
//   debug --format json --root FOLDER --symptom TEXT
//   profile WORDS...
//
// What each prints is chosen by STAND_IN_ANALYSIS (in $HOME/stand-in.json, since these runs get an
// environment built from nothing), an object:
//   exit     the exit code (0)
//   stdout   what to print on standard output; by default an "echo" object: {argv, cwd, key, url},
//            key and url being NESTREL_API_KEY and NESTREL_URL as the run got them (null when absent)
//   stdout_bytes  standard output as an array of byte values, for bytes that are not UTF-8
//   stderr   what to print on standard error ("")
//   echo_file  a file the echo object is also written to (for runs whose output the caller drops)
//   spec_view  a spec view that `spec show` prints, with the answers that `spec answer` wrote to
//            spec_answers_file (one JSON line each) applied to it: a clarification answered and
//            its question no longer pending, or the review approved or sent back with changes
//   hang     true: never exits on its own (an ended run must take its whole tree with it: it
//            starts a child that would outlive it, whose pid it writes to the file named by child_pid_file)
//   by_command  plans for some sub-commands, by the words the command line begins with
//            ("assurance manifest show", "assurance manifest confirm sdlc.tier", "debug"); the
//            longest match wins over the plan around it
//   then     plans that replace entries of by_command once this run is over (written back to
//            $HOME/stand-in.json), for a tool whose state the run changed: a confirmed field

import { spawn } from "node:child_process";
import { appendFileSync, existsSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const handled = [
    (argv) => argv[0] === "assurance" && argv[1] === "manifest",
    (argv) => argv[0] === "spec" && (argv[1] === "show" || argv[1] === "answer"),
    (argv) => argv[0] === "debug",
    (argv) => argv[0] === "profile",
];

function behaviour(env, argv) {
    const value = env.STAND_IN_ANALYSIS ?? {};
    const plan = typeof value === "string" ? JSON.parse(value) : value;
    const line = argv.join(" ");
    const key = Object.keys(plan.by_command ?? {})
        .filter((words) => line === words || line.startsWith(words + " "))
        .sort((a, b) => b.length - a.length)[0];
    return key === undefined ? plan : plan.by_command[key];
}

// The settings file with `then`'s plans put in place, through a rename so a reader never sees half.
function applyThen(then) {
    const file = join(process.env.HOME ?? "/nonexistent", "stand-in.json");
    const settings = JSON.parse(readFileSync(file, "utf8"));
    const analysis = typeof settings.STAND_IN_ANALYSIS === "string" ? JSON.parse(settings.STAND_IN_ANALYSIS) : settings.STAND_IN_ANALYSIS ?? {};
    analysis.by_command = { ...analysis.by_command, ...then };
    settings.STAND_IN_ANALYSIS = analysis;
    writeFileSync(`${file}.part`, JSON.stringify(settings));
    renameSync(`${file}.part`, file);
}

function answeredView(view, file) {
    const answers = file && existsSync(file)
        ? readFileSync(file, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line))
        : [];
    const out = { ...view, pending: [...(view.pending ?? [])], clarifications: [...(view.clarifications ?? [])] };
    for (const { qid, answer } of answers) {
        if (!qid) {
            out.review = answer === "approve" ? { decision: "approved", feedback: "" } : { decision: "changes_requested", feedback: answer };
            if (answer === "approve") out.state = "approved";
            continue;
        }
        const question = out.pending.find((q) => q.id === qid);
        out.pending = out.pending.filter((q) => q.id !== qid);
        out.clarifications.push({ id: qid, question: question?.question ?? qid, answer, by: "user", by_label: "you", rationale: "answered in Vemra" });
    }
    return out;
}

export function analysisCommand(argv, env) {
    if (!handled.some((test) => test(argv)))
        return false;
    const plan = behaviour(env, argv);
    if (plan.spec_view && argv[0] === "spec") {
        if (argv[1] === "show") {
            process.stdout.write(JSON.stringify(answeredView(plan.spec_view, plan.spec_answers_file)) + "\n");
        } else {
            const [flow, ...rest] = argv.slice(2);
            const answer = rest.pop();
            appendFileSync(plan.spec_answers_file, JSON.stringify({ flow, qid: rest[0] ?? null, answer }) + "\n");
        }
        return true;
    }
    if (plan.hang) {
        const child = spawn(process.execPath, ["-e", "setInterval(() => {}, 1 << 30)"], { stdio: "ignore" });
        // Through a rename, so that a run stopped in the middle never leaves the file empty.
        if (plan.child_pid_file) {
            writeFileSync(`${plan.child_pid_file}.part`, String(child.pid));
            renameSync(`${plan.child_pid_file}.part`, plan.child_pid_file);
        }
        setInterval(() => {}, 1 << 30);
        return true;
    }
    const echo = JSON.stringify({
        argv,
        cwd: process.cwd(),
        key: process.env.NESTREL_API_KEY ?? null,
        url: process.env.NESTREL_URL ?? null,
        path: process.env.PATH ?? null,
    }) + "\n";
    if (plan.echo_file)
        writeFileSync(plan.echo_file, echo);
    if (plan.stdout_bytes)
        process.stdout.write(Buffer.from(plan.stdout_bytes));
    else if (plan.stdout !== undefined)
        process.stdout.write(plan.stdout);
    else
        process.stdout.write(echo);
    if (plan.stderr)
        process.stderr.write(plan.stderr);
    if (plan.then)
        applyThen(plan.then);
    process.exitCode = plan.exit ?? 0;
    return true;
}
