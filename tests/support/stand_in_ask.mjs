// Ask mode of the stand-in agent (`stream --ask --gateway URL`): read-only questions arrive as JSON
// lines on stdin ({"type":"message","text":…}) and are answered with event lines on stdout; the
// line {"type":"exit"}, or the end of stdin, ends the run. A question "@ask <what>" asks for output
// the program must cope with:
//   argv     an "argv" event with the command line, the working folder and the key's presence
//   raw      a line that is not JSON, then an empty line
//   keys     an object whose keys come in the order b, a
//   scalars  a bare number, then a bare string
//   crlf     a line ended by a carriage return and a line feed
//   bytes    bytes that are not UTF-8 on a line of their own, then an answer as usual
//   idle     the agent's own "ask_idle_exit" event, then exits
//   quit     exits at once
//   deaf     a "deaf" event, then it stops reading its stdin but goes on running
//   cite P:N an answer that cites line N of the file P of the working folder, the citation checked
//            against the file (a missing file or line is sent unverified, with the reason), the
//            turn's end with a summary
// Any other question is answered with "you asked: <text>" and a turn's end.

import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";

function emit(event) {
    process.stdout.write(JSON.stringify(event) + "\n");
}

// A citation as the agent checks it: the file must be in the working folder and hold the line.
function citation(raw) {
    const [, path, number] = /^(.+):(\d+)$/.exec(raw) ?? [null, raw, "0"];
    const line = Number(number);
    let lines = -1;
    try {
        lines = readFileSync(path, "utf8").replace(/\n$/, "").split("\n").length;
    } catch {
        return { type: "citation", raw, ok: false, path, line, reason: "no such file" };
    }
    return line >= 1 && line <= lines ? { type: "citation", raw, ok: true, path, line } : { type: "citation", raw, ok: false, path, line, reason: "no such line" };
}

export function runAsk(argv, env) {
    const gateway = argv.indexOf("--gateway");
    if (gateway < 0 || !argv[gateway + 1]) {
        process.stderr.write("stand-in agent: missing --gateway\n");
        process.exit(64);
    }
    const input = createInterface({ input: process.stdin });
    input.on("line", (line) => {
        let msg;
        try {
            msg = JSON.parse(line);
        } catch {
            return emit({ type: "text", text: `stand-in agent: not JSON: ${line}` });
        }
        if (msg.type === "exit") return process.exit(0);
        if (msg.type !== "message") return;
        const [, what, rest] = /^@ask\s+(\S+)\s*(.*)$/s.exec(msg.text ?? "") ?? [];
        switch (what) {
            case "cite": {
                const cited = citation(rest.trim());
                emit({ type: "ask_model", model: "stand-in-ask", source: "the stand-in's default" });
                emit({ type: "text", text: `The greeting is built in ${cited.raw}, ` });
                emit(cited);
                emit({ type: "text", text: "which joins the name to a fixed word." });
                return emit({ type: "turn_done", text: "", summary: "read 1 file" });
            }
            case "argv":
                return emit({ type: "argv", argv, cwd: process.cwd(), keyed: Boolean(env.NESTREL_API_KEY) });
            case "raw":
                return process.stdout.write("not json at all\n\n");
            case "keys":
                return process.stdout.write('{"b":1,"a":{"d":2,"c":3}}\n');
            case "scalars":
                return process.stdout.write('42\n"just text"\n');
            case "crlf":
                return process.stdout.write('{"type":"text","text":"windows"}\r\n');
            case "bytes":
                process.stdout.write(Buffer.from([0x7b, 0xff, 0xfe, 0x7d, 0x0a]));
                return emit({ type: "text", text: "after the bytes" });
            case "idle":
                emit({ type: "ask_idle_exit" });
                return process.exit(0);
            case "quit":
                return process.exit(0);
            case "deaf":
                input.pause();
                process.stdin.pause();
                setInterval(() => {}, 1000);
                return emit({ type: "deaf" });
            default:
                emit({ type: "text", text: `you asked: ${msg.text}` });
                return emit({ type: "turn_done", complete: true });
        }
    });
    input.on("close", () => process.exit(0));
}
