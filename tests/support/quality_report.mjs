// The quality-report side of the stand-in agent: `quality --json [--run CHECK --yes] [--scope S]
// [--implementer I]` prints a JSON report naming the checks it ran and the flags it was given, and
// exits with STAND_IN_QUALITY_EXIT. STAND_IN_QUALITY chooses another answer: "silent" prints
// nothing on standard output and two lines on standard error, "quiet" prints nothing at all,
// "hang" never ends, and "path" reports the search path it was given.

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
