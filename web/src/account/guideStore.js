// The Getting started checklist: its small store in local storage and its progress, counted from
// the stored key, the saved projects and the agent sessions.
import { SERVICE_KEY_PREFIX } from "./service.js";

export const GUIDE_KEY = "nestrel-ostley-guide";
export const GUIDE_EVENT = "nestrel-guide";

export const GUIDE_STEPS = [
  { id: "key", title: "Connect your key", hint: `Paste your ${SERVICE_KEY_PREFIX} gateway key or import it from nestrelctl.`, button: "Open Settings" },
  { id: "project", title: "Open or create a project", hint: "Pick a folder, create a new repo, or clone from GitHub.", button: "Open a project" },
  { id: "task", title: "Run your first task", hint: "Describe what you want in plain English and press ⏎.", button: "Start a task" },
  { id: "merge", title: "Review & apply", hint: "Check the changes and checks, then apply them to your project.", button: "Go to Tasks" },
];
export const OPTIONAL_STEP = {
  id: "github",
  title: "Publish to GitHub (optional)",
  hint: "On a project page, use the GitHub chip: your own login, a private repo.",
  button: null,
};

const STEP_IDS = ["key", "project", "task", "merge", "github"];

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** @returns {{dismissed: boolean, marks: Record<string, true>}} */
export function readGuide() {
  let parsed = null;
  try {
    parsed = JSON.parse(storage()?.getItem(GUIDE_KEY) ?? "null");
  } catch {
    parsed = null;
  }
  const marks = {};
  const stored = parsed && typeof parsed === "object" ? parsed.marks : null;
  if (stored && typeof stored === "object") {
    for (const id of STEP_IDS) if (stored[id] === true) marks[id] = true;
  }
  return { dismissed: parsed?.dismissed === true, marks };
}

/** Tells every view of the guide in this window to read it again. */
export function refreshGuide() {
  try {
    globalThis.window?.dispatchEvent(new Event(GUIDE_EVENT));
  } catch {
    // No window (tests of the pure parts): nothing listens.
  }
}

function writeGuide(guide) {
  try {
    storage()?.setItem(GUIDE_KEY, JSON.stringify(guide));
  } catch {
    // A store that cannot be written leaves the guide as it was.
  }
  refreshGuide();
}

export function markGuideStep(id) {
  if (!STEP_IDS.includes(id)) return;
  const guide = readGuide();
  writeGuide({ ...guide, marks: { ...guide.marks, [id]: true } });
}

export function setGuideDismissed(flag) {
  writeGuide({ ...readGuide(), dismissed: flag === true });
}

function listCount(answer) {
  try {
    const parsed = typeof answer === "string" ? JSON.parse(answer) : answer;
    return Array.isArray(parsed) ? parsed.length : 0;
  } catch {
    return 0;
  }
}

/**
 * Asks the back end, in parallel, what is done; any failure counts as not done.
 * @param {(name: string, args?: object) => Promise<any>} call
 * @param {() => Promise<unknown[]>} readProjects the registered projects (the projects store's one read)
 */
export async function loadGuideFacts(call, readProjects) {
  const [status, projects, sessions] = await Promise.all([
    call("credentials_status", {}).catch(() => null),
    readProjects().catch(() => null),
    call("list_agent_sessions", {}).catch(() => null),
  ]);
  return {
    key: Array.isArray(status) && status[0] === true,
    projects: listCount(projects),
    sessions: listCount(sessions),
  };
}

/** Which steps are done, the count, the next required step and whether all four are done. */
export function guideProgress(facts, guide) {
  const done = {
    key: facts.key === true,
    project: facts.projects > 0,
    task: facts.sessions > 0,
    merge: guide.marks.merge === true,
    github: guide.marks.github === true,
  };
  const count = GUIDE_STEPS.filter((s) => done[s.id]).length;
  const next = GUIDE_STEPS.find((s) => !done[s.id]) ?? null;
  return { done, count, total: GUIDE_STEPS.length, next, complete: count === GUIDE_STEPS.length };
}
