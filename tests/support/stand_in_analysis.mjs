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
//   hang     true: never exits on its own (an ended run must take its whole tree with it: it
//            starts a child that would outlive it, whose pid it writes to the file named by child_pid_file)

import { spawn } from "node:child_process";
import { renameSync, writeFileSync } from "node:fs";

const handled = [
    (argv) => argv[0] === "assurance" && argv[1] === "manifest",
    (argv) => argv[0] === "spec" && (argv[1] === "show" || argv[1] === "answer"),
    (argv) => argv[0] === "debug",
    (argv) => argv[0] === "profile",
];

function behaviour(env) {
    const value = env.STAND_IN_ANALYSIS ?? {};
    return typeof value === "string" ? JSON.parse(value) : value;
}

export function analysisCommand(argv, env) {
    if (!handled.some((test) => test(argv)))
        return false;
    const plan = behaviour(env);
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
    process.exitCode = plan.exit ?? 0;
    return true;
}
