// The ways a task starts besides the composer: continuing an ended task, resuming the program's
// own sessions and unfinished safe copies, forking a session, and continuing or forking another
// tool's session. Each takes the task engine and starts through its `launch` or `runTask`.
//
// The commands that read saved sessions only decorate the new task: when one fails, the task
// starts with what the others gave (no transcript, no touched files, no merge record).
import { callCommand } from "../bridge/index.js";
import { addNote, markWorking, newChat } from "./chat.js";
import { readPlan } from "./plan.js";
import { parseList, projectIdFor } from "./projects.js";
import { promptTitle } from "./promptTitle.js";
import { chatFromTranscript } from "./sessionChat.js";
import { newRequestId } from "./taskCommands.js";

export const CONTINUE_EXTERNAL_PROMPT = "Continue where the previous session left off.";
export const NEW_CONVERSATION_NOTE = "Couldn't open this task's saved conversation, so it continues as a new conversation with the same goal.";
const WORKTREE_SENTENCE = "Earlier work is already in this worktree (see git log and git status). Finish what is left, then make sure the tests pass.";
const FOLDER_SENTENCE = "Earlier work is already in this folder (see git log and git status). Finish what is left, then make sure the tests pass.";
const CHECK_SENTENCE = "Check the workspace first (git status): an action that was cut off may be incomplete and is not replayed. Then finish what is left, and make sure the tests pass.";

/** The command's answer, or `fallback` when it fails. */
async function answerOr(name, args, fallback) {
  try {
    return await callCommand(name, args);
  } catch {
    return fallback;
  }
}

const withoutSlash = (path) => String(path ?? "").replace(/\/+$/, "");
/** The name of the other tool a session came from. */
export const externalSourceLabel = (source) => (source === "codex" ? "Codex" : "Claude Code");

function newTask({ title, cwd, workspace = cwd, branch = "", isolation, perm, chat }) {
  const now = Date.now();
  return {
    id: newRequestId(), prompt: title, cwd, workspace, branch, isolation, perm,
    chat: chat ?? newChat(title), exitCode: null, startedAt: now, activeAt: now,
  };
}

const isEnded = (task) => task.exitCode !== null && task.exitCode !== undefined;

/** The text an ended task continues with: into its saved session, or as a new conversation. */
export function continueText(task, resumable) {
  if (!resumable) return "Continue this task where it stopped: " + task.prompt + "\n\n" + FOLDER_SENTENCE;
  const where = task.paused ? "paused (" + task.paused.cause + ")" : "stopped";
  const incomplete = task.incomplete?.length
    ? "Last action may be incomplete: " + task.incomplete.join(", ") + ". It is not replayed; check it before continuing."
    : "";
  return "Resume this task where it " + where + ": " + task.prompt + "\n\n" + incomplete + "\n" + CHECK_SENTENCE;
}

/**
 * Starts an ended task again, in its own workspace. A second press while the first is still
 * asking whether the session can be resumed is ignored: the task would be started twice.
 */
export async function continueStopped(engine, task) {
  if (engine.starting.has(task.id)) return;
  engine.starting.add(task.id);
  try {
    const session = task.session || task.chat.session;
    const resumable = session ? (await answerOr("session_resumable", { id: session }, false)) === true : false;
    const request = { prompt: continueText(task, resumable), cwd: task.workspace, permMode: task.perm, isolation: "shared", projectId: projectIdFor(task.cwd) };
    if (task.isolation === "worktree" && task.branch) Object.assign(request, { repo: task.cwd, branch: task.branch });
    if (resumable) Object.assign(request, { resumeId: session, resumeWithPrompt: true });
    engine.updateTask(task.id, (t) => {
      let chat = markWorking(t.chat);
      if (!resumable) chat = addNote(chat, NEW_CONVERSATION_NOTE);
      const next = { ...t, exitCode: null, chat };
      delete next.stale;
      delete next.paused;
      delete next.incomplete;
      delete next.doneRev;
      return next;
    });
    await engine.runTask(task.id, request, false);
  } finally {
    engine.starting.delete(task.id);
  }
}

/** Continues the listed task with this id when it has ended; its saved lines are loaded first. */
export async function resumeById(engine, id) {
  if (engine.find(id)?.shell) await engine.hydrate(id);
  const task = engine.find(id);
  if (!task || !isEnded(task)) return;
  await continueStopped(engine, task);
}

/**
 * Where a saved session of the program runs again: in the project folder itself, in the safe
 * copy it ran in, or in a new safe copy when its copy is gone.
 */
async function sessionPlacement(session) {
  const folder = withoutSlash(session.cwd);
  const project = withoutSlash(session.project || session.cwd);
  if (project === folder) return { start: folder, startIsolation: "shared", cwd: folder, workspace: folder, branch: "", isolation: "shared" };
  const copies = parseList(await answerOr("list_worktrees", { repo: session.project || session.cwd }, null));
  const copy = copies.find((c) => withoutSlash(c?.path) === folder);
  if (copy) return { start: folder, startIsolation: "shared", cwd: project, workspace: folder, branch: copy.branch ?? "", isolation: "worktree" };
  return { start: project, startIsolation: "worktree", cwd: project, workspace: project, branch: "", isolation: "worktree" };
}

/** Resumes one of the program's own sessions (`id`, `title`, `cwd`, `project`) as a new task. */
export async function resumeSession(engine, session, perm) {
  const id = session.id;
  const messages = parseList(await answerOr("agent_session_transcript", { id }, null));
  const touched = parseList(await answerOr("agent_session_touched", { id }, []));
  const writes = parseList(await answerOr("agent_session_writes", { id }, []));
  const merged = await answerOr("merged_copy", { path: session.cwd }, null);
  const planText = await answerOr("plan_read", { cwd: session.cwd, session: id }, null);
  const plan = readPlan(typeof planText === "string" ? planText : null, withoutSlash(session.cwd) + "/.nestrel/plans/" + id + ".json");
  const title = String(session.title ?? "").trim() || "resumed session";
  const chat = messages.length ? chatFromTranscript(messages, { touched, writes, plan: plan ?? undefined }) : newChat("Resumed: " + title);
  const place = await sessionPlacement(session);
  const task = newTask({ title, cwd: place.cwd, workspace: place.workspace, branch: place.branch, isolation: place.isolation, perm, chat });
  if (merged && typeof merged === "object" && merged.sha) task.merged = { sha: merged.sha, branch: merged.branch ?? "" };
  const request = { prompt: "", cwd: place.start, isolation: place.startIsolation, permMode: perm, resumeId: id };
  engine.launch(task, request, { gate: place.startIsolation === "worktree", adopt: place.startIsolation === place.isolation });
  return task.id;
}

/** The title of an unfinished safe copy: its task, first line; the branch when there is none. */
export function worktreeTitle(copy) {
  let title = promptTitle(copy?.prompt ?? "");
  const at = title.lastIndexOf("\n\nTask: ");
  if (at >= 0) title = title.slice(at + "\n\nTask: ".length);
  return title.split("\n")[0].trim() || copy?.branch || "";
}

/** Resumes the work left in a safe copy, in that copy. */
export function resumeWorktree(engine, copy, projectFolder, perm) {
  const title = worktreeTitle(copy);
  const task = newTask({ title, cwd: projectFolder, workspace: copy.path, branch: copy.branch ?? "", isolation: "worktree", perm });
  const request = {
    prompt: "Resume this unfinished task: " + title + "\n\n" + WORKTREE_SENTENCE,
    cwd: copy.path, permMode: perm, isolation: "shared", projectId: projectIdFor(projectFolder),
  };
  engine.launch(task, request, { gate: false, adopt: false });
  return task.id;
}

/** Starts a new task from where one of the program's own sessions stopped. */
export async function forkSession(engine, session, { folder, perm, isolation }) {
  const brief = await answerOr("history_fork_brief", { id: session.id }, "");
  const line = 'Task: Fork of "' + (session.title ?? "") + '" — continue this work as a new task from where it stopped';
  const text = typeof brief === "string" && brief.trim() ? brief + "\n\n" + line : line;
  const task = newTask({ title: "Fork: " + (session.title ?? ""), cwd: folder, isolation, perm });
  const request = { prompt: text, cwd: folder, permMode: perm, isolation, projectId: projectIdFor(folder) };
  engine.launch(task, request, { gate: isolation === "worktree", adopt: true });
  return task.id;
}

async function startFromExternal(engine, session, { title, folder, perm, isolation }) {
  const messages = parseList(await answerOr("external_transcript", { source: session.source, path: session.path }, null));
  const task = newTask({ title, cwd: folder, isolation, perm, chat: chatFromTranscript(messages, { agentNotes: false }) });
  const request = {
    prompt: CONTINUE_EXTERNAL_PROMPT, cwd: folder, permMode: perm, isolation,
    projectId: projectIdFor(folder), continueFrom: session.path,
  };
  engine.launch(task, request, { gate: false, adopt: true });
  return task.id;
}

/** Picks up another tool's session (`source`, `path`, `title`) in the folder itself. */
export function continueExternal(engine, session, folder, perm) {
  const title = "Continued " + externalSourceLabel(session.source) + " session";
  return startFromExternal(engine, session, { title, folder, perm, isolation: "shared" });
}

/** Starts a new task from another tool's session, in the folder or a safe copy of it. */
export function forkExternal(engine, session, { folder, perm, isolation }) {
  const title = "Fork: " + (String(session.title ?? "").trim() || session.source);
  return startFromExternal(engine, session, { title, folder, perm, isolation });
}
