// The classic layout's pure rules: its navigation, the session list's days, the board's folder
// text, the landing's greeting and the Diff tab's blocks.
import { isRepoUrl, isScratchFolder, sessionFolder } from "../tasks/projects.js";

export const CLASSIC_NAV = [
  { id: "tasks", label: "Tasks", icon: "▤" },
  { id: "sessions", label: "Sessions", icon: "⟳" },
  { id: "knowledge", label: "Knowledge", icon: "◈" },
  { id: "reviews", label: "Reviews", icon: "❯" },
  { id: "council", label: "Council", icon: "⚖" },
  { id: "routing", label: "Routing", icon: "⇄" },
  { id: "settings", label: "Settings", icon: "⚙" },
];

export const ONBOARDED_KEY = "nestrel-ostley-onboarded";
export const LAST_PROJECT_KEY = "nestrel-ostley-last-project";

/** A folder counts as open when its text is not blank and is not a repository address. */
export const isOpenFolder = (text) => String(text ?? "").trim() !== "" && !isRepoUrl(String(text).trim());

/** The landing's greeting by the hour of the day. */
export function greeting(hour) {
  if (hour < 5) return "Working late";
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

const squash = (text) => String(text ?? "").replace(/\s+/g, " ").trim();

/** A session's title: its summary, else its title, else "(untitled)". */
export const sessionTitle = (session) => squash(session?.summary) || squash(session?.title) || "(untitled)";

/** Whether a session ran in a scratch folder (benchmarks, probes, window tests). */
export const isThrowaway = (session) => isScratchFolder(sessionFolder(session));

const DAY_MS = 86_400_000;
const midnight = (ms) => {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
};
const hasTime = (session) => typeof session?.updated === "number" && Number.isFinite(session.updated) && session.updated > 0;

/** The label of a day group: "Today", "Yesterday", a short date (with the year when not this one) or "Earlier". */
export function dayLabel(key, now = Date.now()) {
  if (key === "earlier") return "Earlier";
  const days = Math.round((midnight(now) - key) / DAY_MS);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  const day = new Date(key);
  const options = { weekday: "short", month: "short", day: "numeric" };
  if (day.getFullYear() !== new Date(now).getFullYear()) options.year = "numeric";
  return day.toLocaleDateString("en-US", options);
}

/**
 * The session list's days: the sessions kept by the throwaway rule and the filter, newest first,
 * grouped by local calendar day. `hiddenEphemeral` counts the throwaway sessions left out.
 */
export function buildSessionDays(sessions, filter = "", showThrowaway = false, now = Date.now()) {
  const list = Array.isArray(sessions) ? sessions.filter((s) => s && typeof s === "object") : [];
  const throwaway = list.filter(isThrowaway);
  const kept = showThrowaway ? list : list.filter((s) => !isThrowaway(s));
  const needle = String(filter ?? "").trim().toLowerCase();
  const matching = kept.filter((s) => [s.summary ?? "", s.title, sessionFolder(s), s.model].join(" ").toLowerCase().includes(needle));
  const sorted = matching.slice().sort((a, b) => (hasTime(b) ? b.updated : 0) - (hasTime(a) ? a.updated : 0));
  const days = [];
  for (const session of sorted) {
    const key = hasTime(session) ? midnight(session.updated) : "earlier";
    let day = days[days.length - 1];
    if (!day || day.key !== key) {
      day = { key, label: dayLabel(key, now), sessions: [] };
      days.push(day);
    }
    day.sessions.push(session);
  }
  return { days, shown: matching.length, total: list.length, hiddenEphemeral: showThrowaway ? 0 : throwaway.length, throwawayIds: throwaway.map((s) => s.id) };
}

/** "1 session", "2 sessions": counts in texts take the plural above one. */
export const plural = (n, word) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The folder text the board starts with: the last project, else the first live task's folder. */
export function startFolder(lastProject, tasks) {
  if (String(lastProject ?? "").trim()) return lastProject;
  return tasks.find((t) => t.cwd)?.cwd ?? "";
}

/** The focused task: the chosen one while it exists, else the first of the list, else none. */
export function focusedTask(tasks, chosen) {
  return tasks.find((t) => t.id === chosen) ?? tasks[0] ?? null;
}

const PATH_AFTER = /^\+\+\+ b\/(.*)$/;
const PATH_HEAD = /^diff --git a\/(.*?) b\//;

/** The classic Diff tab's blocks: one per "diff --git" section, with its path, counts and classed lines. */
export function diffBlocks(text) {
  const sections = String(text ?? "").split(/\n(?=diff --git )/).filter((b) => b.startsWith("diff --git"));
  return sections.map((section) => {
    const lines = section.replace(/\n$/, "").split("\n");
    const after = lines.map((l) => PATH_AFTER.exec(l)).find(Boolean);
    const head = PATH_HEAD.exec(lines[0]);
    const path = after ? after[1] : head ? head[1] : "file";
    const adds = lines.filter((l) => l.startsWith("+") && !l.startsWith("+++")).length;
    const dels = lines.filter((l) => l.startsWith("-") && !l.startsWith("---")).length;
    return { path, adds, dels, lines: lines.map((line) => ({ text: line, kind: diffLineKind(line) })) };
  });
}

/** One line's class in the classic Diff tab. */
export function diffLineKind(line) {
  if (/^(\+\+\+|---|diff |index )/.test(line)) return "meta";
  if (line.startsWith("@@")) return "hunk";
  if (line.startsWith("+")) return "add";
  if (line.startsWith("-")) return "del";
  return "ctx";
}

/** The validation badge of an ended task's card, by its verdict. */
export function validationBadge(verdict) {
  if (verdict === "validated") return { text: "✓ validated", kind: "ok" };
  if (verdict === "failed") return { text: "✗ validation failed", kind: "bad" };
  if (verdict === "running") return { text: "validating…", kind: "busy" };
  return { text: "needs validation", kind: "none" };
}

export const SEED_CHIPS = [
  ["✦ Build a feature", "Build "],
  ["⊘ Fix a bug", "Fix the bug where "],
  ["✓ Write tests", "Write tests for "],
  ["↻ Refactor", "Refactor "],
  ["◇ Explain the code", "Explain how "],
];
