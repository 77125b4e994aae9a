// A task's progress as lanes of work pieces across its phases, from the plan when there is one and
// from the agent's to-dos otherwise, with the states the task's checks give them.
import { DEFAULT_PHASES } from "./plan.js";

const RUN_GATES = ["tests", "functional", "visual"];
const QUALITY_GATES = { code_review: "review", security: "security" };
const QUALITY_STATES = { clean: "pass", findings: "fail", stale: "stale" };

// The words that put a to-do in a lane, tried in this order; build takes the rest.
const TODO_WORDS = [
  ["ship", ["pull request", "pr", "commit", "push", "ship", "release", "deploy", "merge"]],
  ["verify", ["test", "tests", "verify", "validate", "validation", "lint", "typecheck", "qa"]],
  ["spec", ["spec", "specification", "requirement", "requirements", "design"]],
  ["plan", ["plan", "break down", "outline"]],
  ["understand", ["read", "explore", "investigate", "understand", "inspect", "check", "analyse", "analyze", "research"]],
].map(([lane, words]) => [lane, new RegExp(`(?<![\\p{L}\\p{N}])(?:${words.map((w) => w.replace(/ /g, "\\s+")).join("|")})(?![\\p{L}\\p{N}])`, "iu")]);

/** The run of one gate at the given change revision: its state, else "empty". */
export function gateState(runs, gate, rev) {
  const run = runs?.[gate];
  return run && (run.rev ?? 0) === rev ? run.state : "empty";
}

/** The check entries of a task: its recorded runs at the current revision, then its quality rows. */
export function taskChecks(runs, rev, quality) {
  const out = [];
  for (const gate of RUN_GATES) {
    const run = runs?.[gate];
    if (!run) continue;
    let state;
    if ((run.rev ?? 0) !== rev) state = "stale";
    else state = run.state === "pass" || run.state === "fail" ? run.state : "not_run";
    out.push({ gate, state });
  }
  for (const row of Array.isArray(quality?.rows) ? quality.rows : []) {
    const gate = QUALITY_GATES[row?.kind];
    if (gate) out.push({ gate, state: QUALITY_STATES[row.state] ?? "not_run" });
  }
  return out;
}

/** What the lanes are built from: the plan progress, the agent's own to-dos, checks and needs-you. */
export function laneInput(work, { checks, needsYou } = {}) {
  const input = { phases: DEFAULT_PHASES };
  if (work?.progress) input.progress = work.progress;
  if (work?.todoSource === "agent" && Array.isArray(work.todos)) input.todos = work.todos;
  if (Array.isArray(work?.waves)) input.waves = work.waves;
  if (checks) input.checks = checks;
  if (needsYou !== undefined) input.needsYou = Boolean(needsYou);
  return input;
}

function laneStates(lanes) {
  let activeSeen = false;
  return lanes.map((lane) => {
    let state = lane.total === 0 ? "empty" : lane.done === lane.total ? "done" : "waiting";
    if (state === "waiting" && !activeSeen) {
      state = "active";
      activeSeen = true;
    }
    return { ...lane, state };
  });
}

function planPiece(item, { failedGates, passedGates, anyFailed, waveOf }) {
  let state;
  if (item.state === "blocked") state = "blocked";
  else if (item.gate && failedGates.has(item.gate)) state = "failed";
  else if (item.state === "in_progress") state = "active";
  else if (item.state !== "done" && item.state !== "claimed") state = "waiting";
  else if (anyFailed || !item.gate) state = "done";
  else if (item.state === "done" || (!item.stale && passedGates.has(item.gate))) state = "verified";
  else state = "done";
  const piece = { key: "p:" + item.id, id: item.id, title: item.title, phase: item.phase, state };
  if (item.gate) piece.gate = item.gate;
  if (item.state === "claimed" && state !== "verified") {
    piece.claimed = true;
    if (item.stale) piece.stale = true;
  }
  const wave = waveOf.get(item.id);
  if (wave) piece.wave = wave;
  if (item.milestone) piece.milestone = item.milestone;
  if (item.lane) piece.lane = item.lane;
  if (state === "blocked" && item.reason) piece.reason = item.reason;
  return piece;
}

function todoPhase(text, laneIds) {
  for (const [lane, words] of TODO_WORDS) if (laneIds.has(lane) && words.test(text)) return lane;
  if (laneIds.has("build")) return "build";
  return [...laneIds][0];
}

function todoPieces(todos, lanes) {
  const ids = new Set(lanes.map((l) => l.id));
  const seen = new Map();
  const pieces = [];
  for (const todo of todos ?? []) {
    const text = String(todo?.content ?? "").trim();
    if (!text) continue;
    const base = "t:" + text.toLowerCase().replace(/\s+/g, " ").trim();
    const n = (seen.get(base) ?? 0) + 1;
    seen.set(base, n);
    const state = todo.status === "done" ? "done" : todo.status === "in_progress" ? "active" : "waiting";
    pieces.push({ key: n > 1 ? base + "#" + n : base, id: "", title: text, phase: todoPhase(text, ids), state });
  }
  return pieces;
}

/** The lanes record the plan board draws. */
export function progressLanes(input) {
  const checks = Array.isArray(input?.checks) ? input.checks : [];
  const gatesIn = (state) => [...new Set(checks.filter((c) => c.state === state).map((c) => c.gate))];
  const failing = gatesIn("fail");
  const notRun = gatesIn("not_run");
  const progress = input?.progress;
  let out;
  if (progress && progress.total > 0) {
    const waves = Array.isArray(input.waves) ? input.waves : null;
    const waveOf = new Map();
    (waves ?? []).forEach((ids, at) => (Array.isArray(ids) ? ids : []).forEach((id) => waveOf.has(id) || waveOf.set(id, at + 1)));
    const context = {
      failedGates: new Set(failing), passedGates: new Set(checks.filter((c) => c.state === "pass").map((c) => c.gate)),
      anyFailed: failing.length > 0, waveOf,
    };
    const lanes = progress.phases.map((p) => ({
      id: p.id, title: p.title, state: p.state, done: p.done, total: p.total,
      pieces: progress.items.filter((i) => i.phase === p.id && i.state !== "descoped").map((i) => planPiece(i, context)),
    }));
    out = { source: waves ? "flow" : "plan", title: progress.title ?? "", pct: progress.pct, done: progress.done, total: progress.total, left: progress.left, lanes };
  } else {
    const phases = progress?.phases?.length ? progress.phases : input?.phases?.length ? input.phases : DEFAULT_PHASES;
    const bare = phases.map((p) => ({ id: p.id, title: p.title, pieces: [] }));
    for (const piece of todoPieces(input?.todos, bare)) bare.find((l) => l.id === piece.phase)?.pieces.push(piece);
    const lanes = laneStates(bare.map((l) => ({ ...l, done: l.pieces.filter((p) => p.state === "done").length, total: l.pieces.length })));
    const total = lanes.reduce((n, l) => n + l.total, 0);
    const done = lanes.reduce((n, l) => n + l.done, 0);
    out = {
      source: total > 0 ? "todos" : "none", title: progress?.title ?? "",
      pct: total ? Math.floor((done * 100) / total) : 0, done, total, left: total - done, lanes,
    };
  }
  const pieces = out.lanes.flatMap((l) => l.pieces);
  const activeLane = out.lanes.find((l) => l.state === "active");
  const current = pieces.find((p) => p.state === "active") ?? activeLane?.pieces.find((p) => p.state === "waiting") ?? null;
  if (current && input?.needsYou) current.state = "needs-you";
  const last = out.lanes[out.lanes.length - 1];
  if ((failing.length || notRun.length) && last?.state === "done") out.lanes[out.lanes.length - 1] = { ...last, state: "active" };
  // The plan may call its verify items done; while a check fails, verifying is not over.
  const verify = out.lanes.findIndex((l) => l.id === "verify");
  if (failing.length && out.lanes[verify]?.state === "done") out.lanes[verify] = { ...out.lanes[verify], state: "active" };
  const lanesRecord = {
    version: 1, ...out,
    now: current ? { key: current.key, title: current.title, phase: current.phase } : null,
    needsYou: Boolean(input?.needsYou), failing, notRun,
    verified: pieces.filter((p) => p.state === "verified").length,
  };
  if (progress?.milestones) lanesRecord.milestones = progress.milestones;
  if (progress?.unreadable) lanesRecord.unreadable = progress.unreadable;
  return lanesRecord;
}
