// The read-only summary above a past session's log: what was asked, how it ended, what it changed
// and checked, its proof files, what it cost and what is left to do.
import { isScreenshotPath } from "../task/screenshotPaths.js";
import { promptTitle } from "../tasks/promptTitle.js";

export const CHECK_LABELS = { tests: "Tests", lint: "Lint", types: "Type check", build: "Build" };
const checkLabel = (kind) => CHECK_LABELS[kind] ?? String(kind ?? "");

const STOPPED = {
  paused: "It paused before finishing — the app quit, the Mac slept or the network dropped.",
  interrupted: "It stopped before the agent replied.",
  failed: "The run failed with an error.",
  cancelled: "It was stopped before it finished.",
  empty: "Nothing ran.",
};

function outcomeOf(item, checks) {
  if (STOPPED[item.status]) return { kind: "stopped", label: "Stopped", reason: STOPPED[item.status] };
  const failed = checks.filter((c) => c.ok === false);
  if (failed.length) {
    const kinds = [...new Set(failed.map((c) => checkLabel(c.kind).toLowerCase()))].join(", ");
    return { kind: "partial", label: "Partly done", reason: `Finished, but the last ${kinds} run failed.` };
  }
  const p = item.progress;
  if (p && Number(p.left) > 0) return { kind: "partial", label: "Partly done", reason: `Finished with ${p.left} of ${p.total} plan items open.` };
  if (p && Number(p.stale) > 0) {
    return { kind: "partial", label: "Partly done", reason: `Finished with ${p.stale} of ${p.total} plan items to re-verify (proved on older code).` };
  }
  return { kind: "done", label: "Done", reason: checks.length ? "Finished, and every check it ran passed." : "Finished. No checks were run." };
}

function firstParagraph(text) {
  const para = String(text ?? "").split(/\n\s*\n/)[0].trim();
  return para.length > 400 ? para.slice(0, 400) + "…" : para;
}

const NEXT_HEAD = /^\s*(?:#{1,6}\s*)?(?:\*\*|__)?\s*(?:next\s+steps?|remaining|what'?s\s+left|still\s+to\s+do|todo|to\s+do|follow-?ups?|not\s+(?:yet\s+)?done)\b/i;
const LIST_ITEM = /^\s*(?:[-*•]|\d+[.)])\s+(.*)$/;
const HEADING = /^\s*#{1,6}\s/;

/** The list items under the reply's first "next steps" heading or line, at most five. */
export function nextSteps(reply) {
  const lines = String(reply ?? "").split("\n");
  const at = lines.findIndex((line) => NEXT_HEAD.test(line));
  if (at < 0) return [];
  const out = [];
  for (const line of lines.slice(at + 1)) {
    if (HEADING.test(line)) break;
    const item = LIST_ITEM.exec(line);
    if (item) {
      const text = item[1].replace(/\*\*|__/g, "").trim();
      if (text) out.push(text);
      continue;
    }
    if (line.trim() && out.length) break;
  }
  return out.slice(0, 5);
}

/** A duration in words: "59 s", "12 min", "1 h 2 min". */
export function durationWords(ms) {
  const seconds = ms / 1000;
  if (seconds < 60) return Math.round(seconds) + " s";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return minutes + " min";
  return Math.floor(minutes / 60) + " h " + (minutes % 60) + " min";
}

/** A token count: 1500 → "1.5k", 2000 → "2k". */
export function tokenCount(n) {
  const v = Number(n) || 0;
  if (v < 1000) return String(v);
  return (v / 1000).toFixed(1).replace(/\.0$/, "") + "k";
}

const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);

function filesOf(writes) {
  const files = new Map();
  for (const w of Array.isArray(writes) ? writes : []) {
    const path = String(w?.path ?? "").replace(/\\/g, "/");
    if (!path || files.has(path)) continue;
    const op = w.name === "write_file" || w.name === "create_file" ? "create" : "edit";
    files.set(path, { path, name: path.slice(path.lastIndexOf("/") + 1), op });
  }
  const groups = new Map();
  for (const file of files.values()) {
    const dir = file.path.includes("/") ? file.path.slice(0, file.path.lastIndexOf("/")) : "";
    if (!groups.has(dir)) groups.set(dir, []);
    groups.get(dir).push(file);
  }
  const list = [...groups.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([dir, list]) => ({ dir, files: list }));
  return { groups: list, total: files.size, all: [...files.values()] };
}

const isProof = (path) => isScreenshotPath(path) || /(^|\/)proof\.html$/i.test(path) || /(^|\/)docs\/validation\//.test(path);

/**
 * @param {object} item  the history entry
 * @param {{role: string, text: string}[]} messages
 * @param {object | null} overview  `history_overview`'s answer for own sessions, else null
 */
export function buildSessionSummary(item, messages, overview) {
  const list = Array.isArray(messages) ? messages : [];
  const firstUser = list.find((m) => m?.role === "user" && String(m.text ?? "").trim());
  const asked = promptTitle(firstUser ? firstUser.text : item.title ?? "");
  const checks = overview && Array.isArray(overview.checks) ? overview.checks : [];
  const outcome = outcomeOf(item, checks);
  const last = [...list].reverse().find((m) => m && m.role !== "user");
  const replyText = last ? String(last.text ?? "") : "";
  const files = overview ? filesOf(overview.writes) : null;
  const proof = files ? files.all.filter((f) => isProof(f.path)).map((f) => f.path) : [];

  const started = num(overview?.startedMs);
  const ended = num(overview?.endedMs);
  const time = started !== null && ended !== null && ended >= started ? durationWords(ended - started) : null;
  const inTok = num(overview?.inputTokens) ?? 0;
  const outTok = num(overview?.outputTokens) ?? 0;
  const tokens = inTok || outTok ? `${tokenCount(inTok)} in · ${tokenCount(outTok)} out` : null;
  const costValue = num(overview?.costUsd) ?? num(item.cost);
  const cost = costValue === null ? null : "$" + costValue.toFixed(2);

  const left = [];
  for (const c of checks.filter((c) => c.ok === false)) left.push(`Fix the failing ${checkLabel(c.kind).toLowerCase()} (${c.command})`);
  const p = item.progress;
  if (p && Number(p.left) > 0) left.push(`${p.left} of ${p.total} plan items are still open`);
  if (p && Number(p.stale) > 0) left.push(`${p.stale} of ${p.total} plan items to re-verify (run their checks again)`);
  left.push(...nextSteps(replyText));
  if (outcome.kind === "stopped") left.push("Continue the task to finish it");

  return { asked, outcome, reply: firstParagraph(replyText), files, checks, hasOverview: Boolean(overview), proof, time, tokens, cost, left };
}

export const checkLabelOf = checkLabel;
