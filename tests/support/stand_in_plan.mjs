// The stand-in agent's planned work, for the tests of plan progress and hand-offs: the scenario
// "@stand-in plan [NAME]" writes a plan record to <folder>/.nestrel/plans/<session>.json, works its
// items one by one (each a file written in the folder), rewrites the record and prints a `progress`
// event after every change, and when the plan is done leaves a hand-off of the change in the
// session's hand-off folder ($HOME/.nestrel/agent/sessions/<session>.handoff/). Steps are
// STAND_IN_PLAN_STEP_MS (300) apart, so that a window can show the plan while it moves.
//
// The progress event carries the numbers the agent itself reports: items proved by evidence for
// the folder's current head, a tests gate on the verify item.

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

const PHASES = [
    { id: "understand", title: "Understand" },
    { id: "spec", title: "Spec" },
    { id: "plan", title: "Plan" },
    { id: "build", title: "Build" },
    { id: "verify", title: "Verify" },
    { id: "ship", title: "Ship" },
];

function planItems(name) {
    return [
        { id: "P-001", title: "Read the project layout", phase: "understand", status: "pending", evidence: [], milestone: "m1", file: null },
        { id: "P-002", title: `Write ${name}.txt`, phase: "build", status: "pending", evidence: [], milestone: "m1", file: `${name}.txt` },
        { id: "P-003", title: `Write ${name}-notes.md`, phase: "build", status: "pending", evidence: [], milestone: "m1", file: `${name}-notes.md` },
        { id: "P-004", title: "Run the tests", phase: "verify", status: "pending", evidence: [], milestone: "m1", gate: "tests", file: null },
    ];
}

function writeAtomic(path, text) {
    mkdirSync(dirname(path), { recursive: true });
    const temporary = `${path}.${process.pid}.tmp`;
    writeFileSync(temporary, text);
    renameSync(temporary, path);
}

function headOf(folder) {
    try {
        return execFileSync("git", ["-C", folder, "rev-parse", "HEAD"], { encoding: "utf8" }).trim();
    } catch {
        return "no-head";
    }
}

// The progress numbers of the plan as the agent reports them, every item counted by its status.
function progressOf(plan, head) {
    const items = plan.items.filter((i) => i.status !== "descoped");
    const proved = (i) => i.status === "done" && (!i.gate || i.evidence.some((e) => e.subject === head));
    const done = items.filter(proved).length;
    let activeSeen = false;
    const groups = (list, key) => list.map((g) => {
        const own = items.filter((i) => i[key] === g.id);
        const ownDone = own.filter(proved).length;
        let state = own.length === 0 ? "empty" : ownDone === own.length ? "done" : "waiting";
        if (state === "waiting" && !activeSeen) {
            state = "active";
            activeSeen = true;
        }
        return { id: g.id, title: g.title, done: ownDone, total: own.length, state };
    });
    const phases = groups(plan.phases, "phase");
    activeSeen = false;
    const milestones = groups(plan.milestones, "milestone");
    const active = phases.find((p) => p.state === "active");
    const confirmed = items.filter((i) => proved(i) && i.gate && i.evidence.some((e) => e.kind === "vemra")).length;
    const progress = {
        type: "progress", plan_id: plan.id, title: plan.title, version: 2,
        pct: Math.floor((done * 100) / items.length), done, total: items.length, left: items.length - done,
        phase: active?.id ?? null, phase_title: active?.title ?? null, phases,
        claimed: 0, stale: 0, descoped: 0, grew: 0,
        items: plan.items.map((i) => ({ id: i.id, title: i.title, phase: i.phase, state: i.status, ...(i.gate ? { gate: i.gate } : {}), milestone: i.milestone })),
        milestones,
    };
    if (confirmed) progress.confirmed = confirmed;
    return progress;
}

function handoffRecord(session, name, plan) {
    const hex = createHash("sha256").update(session).digest("hex").slice(0, 16);
    return {
        handoff_id: `ho-${hex}`,
        schema: "HandoffArtifact/1",
        redaction: "ok",
        change_id: `chg-${name}`,
        depth: "standard",
        risk_tier: "low",
        sections: [
            { id: "HS01", name: "What changed", prose: `Added ${name}.txt and its notes, as the plan "${plan.title}" asked.`, claims: [
                { text: `${name}.txt holds the greeting`, label: "EVIDENCE", ref: `${name}.txt:1` },
                { text: "The notes explain the file", label: "INFERRED" },
            ], more: 0 },
            { id: "HS03", name: "Delta", claims: [{ text: "Two new files, nothing removed", label: "EVIDENCE", ref: "git diff --stat" }], more: 1 },
            { id: "HS07", name: "How it could fail", prose: "A reader that expects no trailing newline.", claims: [], more: 0 },
        ],
        folded_sections: 2,
        overlay: {
            nodes: [
                { id: "n1", name: `${name}.txt`, change: "added", node_type: "file" },
                { id: "n2", name: "README.md", change: "impacted", node_type: "doc" },
            ],
            edges: [{ src: "n2", dst: "n1", type: "mentions", change: "added" }],
            truncated: false,
        },
        explainer: { alias: "narrator", model_id: "stand-in-1" },
    };
}

/**
 * Runs the plan scenario. `emit` prints one event line; the scenario ends the process itself.
 * @param {{emit: (event: object) => void, env: object, session: string, name: string}} options
 */
export function runPlanScenario({ emit, env, session, name }) {
    const folder = process.cwd();
    const stem = (name || "plan").replace(/[^A-Za-z0-9_-]/g, "-");
    const plan = {
        version: 2, id: `plan-${stem}`, title: `Add ${stem}`, phases: PHASES,
        milestones: [{ id: "m1", title: "First cut", exit_criteria: ["the files exist", "the tests pass"] }],
        items: planItems(stem), revisions: [],
    };
    const planPath = join(folder, ".nestrel", "plans", `${session}.json`);
    const sessions = join(env.HOME ?? "/nonexistent", ".nestrel", "agent", "sessions");
    const gap = Number(env.STAND_IN_PLAN_STEP_MS ?? 300);
    const head = headOf(folder);

    const save = () => {
        const stored = { ...plan, items: plan.items.map(({ file: _file, ...item }) => item) };
        writeAtomic(planPath, JSON.stringify(stored, null, 2));
        emit(progressOf(plan, head));
    };
    emit({ type: "text", text: `Planning: ${plan.title}.` });
    save();

    let at = 0;
    const step = () => {
        const item = plan.items[at];
        if (!item) return finish();
        if (item.status === "pending") {
            item.status = "in_progress";
            save();
            return setTimeout(step, gap);
        }
        if (item.file) {
            const id = `plan-${at + 1}`;
            const content = `${item.title}\n`;
            emit({ type: "tool", id, name: "write_file", input: { path: item.file, content } });
            writeAtomic(join(folder, item.file), content);
            emit({ type: "tool_result", id, name: "write_file", ok: true, tail: `wrote ${content.length} bytes` });
        }
        item.status = "done";
        if (item.gate) item.evidence.push({ subject: head, kind: "vemra" });
        save();
        at += 1;
        return setTimeout(step, gap);
    };

    function finish() {
        const record = handoffRecord(session, stem, plan);
        writeAtomic(join(sessions, `${session}.handoff`, `handoff-${record.handoff_id}.json`), JSON.stringify(record, null, 2));
        emit({ type: "text", text: `Done: ${plan.title}.` });
        emit({ type: "turn_done", complete: true, stopKind: "complete", text: `Done: ${plan.title}.`, usage: { costUsd: 0.0031 } });
        process.exit(0);
    }
    setTimeout(step, gap);
}
