// The stand-in agent's own session files, in the program's session format: the conversation in
// $HOME/.nestrel/agent/sessions/<id>.json (rewritten through a temporary file and a rename), and the
// lock <id>.lock beside it while the run holds the session ({host, pid, start}: this computer's
// name, the process id and its start time, field 22 of /proc/<pid>/stat). A task run by the tests
// thus shows up in the history afterwards, and a run left holding a session can be taken over.
//
// The lock goes when the run ends, also when it is asked to stop with SIGTERM; STAND_IN_ON_TERM
// "ignore" makes a run that ignores the request (only SIGKILL ends it, and its lock stays behind).

import { mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { hostname } from "node:os";
import { join } from "node:path";

function processStart() {
    try {
        const stat = readFileSync("/proc/self/stat", "utf8");
        return stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19] ?? "";
    } catch {
        return "";
    }
}

function readJson(path) {
    try {
        return JSON.parse(readFileSync(path, "utf8"));
    } catch {
        return null;
    }
}

export class StandInSession {
    constructor(env, id, { cwd, project }) {
        this.folder = join(env.HOME ?? "/nonexistent", ".nestrel", "agent", "sessions");
        this.path = join(this.folder, `${id}.json`);
        this.lock = join(this.folder, `${id}.lock`);
        const now = Date.now();
        // A resumed session goes on with the conversation it already has.
        this.record = readJson(this.path) ?? {
            id,
            cwd,
            project: project || cwd,
            model: "stand-in",
            createdAt: now,
            updatedAt: now,
            status: "",
            inTurn: false,
            messages: [],
            usage: { inputTokens: 0, outputTokens: 0, costUsd: 0 },
        };
        this.reply = null; // the assistant message of the current turn
        this.calls = new Map(); // tool call id → its tool_use block
    }

    // The handlers come before the lock: whoever sees the lock may ask the run to stop at once. The
    // lock appears whole, through a rename, so no reader finds it empty.
    hold(onTerm) {
        mkdirSync(this.folder, { recursive: true });
        process.on("exit", () => this.release());
        process.on("SIGTERM", () => {
            if (onTerm === "ignore") return;
            this.release();
            process.exit(143);
        });
        this.save();
        const temp = `${this.lock}.${process.pid}.tmp`;
        writeFileSync(temp, JSON.stringify({ host: hostname(), pid: process.pid, start: processStart() }));
        renameSync(temp, this.lock);
    }

    release() {
        if (this.released) return;
        this.released = true;
        this.record.inTurn = false;
        this.save();
        rmSync(this.lock, { force: true });
    }

    userSaid(text) {
        this.record.messages.push({ role: "user", content: text });
        this.record.inTurn = true;
        this.reply = null;
        this.save();
    }

    // Folds one of the agent's own event lines into the conversation.
    sawEvent(event) {
        switch (event.type) {
            case "text":
                this.assistantBlocks().push({ type: "text", text: event.text });
                break;
            case "tool": {
                const block = { type: "tool_use", id: event.id, name: event.name, input: event.input ?? {} };
                this.calls.set(event.id, block);
                this.assistantBlocks().push(block);
                break;
            }
            case "tool_result":
                if (this.calls.has(event.id)) {
                    this.record.messages.push({
                        role: "user",
                        content: [{ type: "tool_result", toolUseId: event.id, isError: event.ok === false, content: String(event.tail ?? "").slice(0, 400) }],
                    });
                    this.reply = null;
                }
                break;
            case "turn_done":
                this.record.inTurn = false;
                this.record.status = event.complete === false ? "interrupted" : "completed";
                if (event.usage?.costUsd) this.record.usage.costUsd += event.usage.costUsd;
                this.reply = null;
                this.saveSoon();
                break;
            case "paused":
                this.record.paused = { cause: event.cause };
                this.save();
                break;
        }
    }

    assistantBlocks() {
        if (!this.reply) {
            this.reply = { role: "assistant", content: [] };
            this.record.messages.push(this.reply);
        }
        return this.reply.content;
    }

    // A busy run ends many turns a second: the file is written at most once a second meanwhile.
    // While `held` (a flood), not at all until `save`: each write is the whole conversation, so a
    // minute's flood would spend more and more of the machine on rewriting it, and a bench that
    // times the program beside the agent would time the agent's file instead.
    saveSoon() {
        if (this.timer || this.held) return;
        const wait = Math.max(0, 1000 - (Date.now() - (this.savedAt ?? 0)));
        this.timer = setTimeout(() => this.save(), wait);
        this.timer.unref();
    }

    save() {
        clearTimeout(this.timer);
        this.timer = null;
        this.savedAt = Date.now();
        this.record.updatedAt = Date.now();
        mkdirSync(this.folder, { recursive: true });
        const temporary = `${this.path}.${process.pid}.tmp`;
        writeFileSync(temporary, JSON.stringify(this.record, null, 2));
        renameSync(temporary, this.path);
    }
}
