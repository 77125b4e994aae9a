// The window's task engine: the list of tasks, kept current from the task events, with the start
// paths and the commands the views call. Plain JavaScript; the React provider only subscribes.
import { afterTypedFrame, callCommand, currentTaskWindowId, errorText, holdBatchAnswer, onEvent, openTaskWindow } from "../bridge/index.js";
import { addItem, addNote, inBatch, newChat } from "./chat.js";
import { projectIdFor } from "./projects.js";
import { continueExternal, continueStopped, forkExternal, forkSession, resumeById, resumeSession, resumeWorktree } from "./startPaths.js";
import { ANSWERED_ELSEWHERE, STALE_DECISION, newRequestId, sendTaskCommand } from "./taskCommands.js";
import { MAX_GAP_TRIES, hasGap, joinSaved, loadingTask } from "./taskLoad.js";
import { onTaskDone, onTaskOutput, onTaskOutputs, onTaskQueued } from "./taskStream.js";

const REPEAT_MS = 1500;
const FLUSH_MS = 50;
// How long a frame spends applying queued events. A flood's lines that do not fit wait for the next
// frame, so no frame is held long by them and a typed key is drawn in time.
const SLICE_MS = 6;
// Once the oldest queued event has waited this long the page is behind the agent: a frame then
// spends longer on the queue, still well inside a frame a reader sees as smooth, so that the backlog
// (and the memory it holds) stops growing instead of waiting a small slice at a time.
const BEHIND_MS = 500;
const CATCH_UP_SLICE_MS = 16;
export const NO_PERM_ID = "not delivered: this approval request has no number yet, so the answer was not sent. The task was reloaded; answer it again.";

const isEnded = (task) => task.exitCode !== null && task.exitCode !== undefined;

function parseMaybe(value) {
  if (typeof value !== "string") return value;
  try {
    return JSON.parse(value);
  } catch {
    return value;
  }
}

export class TaskStore {
  constructor({ taskWindowId = currentTaskWindowId(), schedule, clock = () => performance.now() } = {}) {
    this.tasks = [];
    this.taskWindowId = taskWindowId;
    this.listeners = new Set();
    this.happenings = new Map();
    this.queue = [];
    this.flushPending = false;
    this.schedule = schedule ?? defaultSchedule;
    this.clock = clock;
    // Settles once the queue is empty again; the batch whose events queued work waits for it.
    this.drained = null;
    // The tasks with the queue's first slices applied, until the rest is applied and published.
    this.applied = null;
    this.loading = new Set();
    this.starting = new Set();
    this.gateAnswered = new Set();
    this.startup = [];
    this.loaded = false;
    this.firstLoading = null;
    this.lastStart = null;
    this.triesKey = "";
  }

  // ---- state

  subscribe = (listener) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getTasks = () => this.tasks;

  /**
   * Tells `listener` each time the named thing happens: "started" (the back end took a task),
   * "merged" (a task's work was applied) and "discarded" ({task, undo}: a task was discarded and
   * `undo` brings it back). What the window does about them (the guide, the undo offer) is the
   * shell's.
   */
  on = (name, listener) => {
    if (!this.happenings.has(name)) this.happenings.set(name, new Set());
    this.happenings.get(name).add(listener);
    return () => this.happenings.get(name).delete(listener);
  };

  tell(name, detail) {
    for (const listener of this.happenings.get(name) ?? []) listener(detail);
  }

  find(id) {
    return this.tasks.find((t) => t.id === id);
  }

  publish(next) {
    if (next === this.tasks) return;
    this.tasks = next;
    for (const listener of this.listeners) listener();
    this.reloadOnNewTries();
  }

  /** Applies a change now, after whatever the events queued. */
  update(change) {
    this.flush();
    this.publish(change(this.tasks));
  }

  updateTask(id, change) {
    this.update((tasks) => tasks.map((t) => (t.id === id ? change(t) : t)));
  }

  /** Queues an event's change for the next frame. */
  enqueue(change) {
    change.queuedAt ??= Date.now();
    this.queue.push(change);
    if (!this.drained) {
      let settle;
      this.drained = new Promise((resolve) => (settle = resolve));
      this.drained.settle = settle;
    }
    holdBatchAnswer(this.drained);
    if (this.flushPending) return;
    this.flushPending = true;
    this.schedule(() => this.flushSlice());
  }

  /**
   * Queues a task-output line. Lines of the same task that follow each other in the queue are
   * applied together, as one change, when the frame comes.
   */
  enqueueOutput(payload) {
    const last = this.queue[this.queue.length - 1];
    if (last?.outputs && last.taskId === payload.task_id) {
      last.outputs.push(payload);
      return;
    }
    const outputs = [payload];
    const change = (tasks) => tasks.map((t) => (t.id === payload.task_id ? onTaskOutputs(t, outputs.slice(change.applied)) : t));
    change.outputs = outputs;
    change.applied = 0;
    change.taskId = payload.task_id;
    this.enqueue(change);
  }

  /**
   * Applies everything queued, now. A frame already asked for stays asked for: it finds the queue
   * empty, or holding the events that came since, so lines that follow never start a second run of
   * slices beside it (two runs would each take a slice of every frame).
   */
  flush() {
    if (!this.queue.length) return this.settle();
    const changes = this.queue;
    this.queue = [];
    const from = this.applied ?? this.tasks;
    this.applied = null;
    this.publish(changes.reduce((tasks, change) => change(tasks), from));
    this.settle();
  }

  /**
   * Applies what is queued for up to SLICE_MS (at least one line) and leaves the rest, in order, to
   * the next frame; what the events changed is published once all of it is applied, so the views
   * draw once per batch however many frames it took.
   */
  flushSlice() {
    this.flushPending = false;
    if (!this.queue.length) return this.settle();
    const start = this.clock();
    const now = Date.now();
    const end = start + (now - this.queue[0].queuedAt > BEHIND_MS ? CATCH_UP_SLICE_MS : SLICE_MS);
    let done = 0;
    let tasks = this.applied ?? this.tasks;
    inBatch(() => {
      let first = true;
      while (done < this.queue.length && (first || this.clock() < end)) {
        const change = this.queue[done];
        if (!change.outputs) {
          tasks = change(tasks);
          done++;
          first = false;
          continue;
        }
        const at = tasks.findIndex((t) => t.id === change.taskId);
        if (at < 0) {
          done++;
          continue;
        }
        let task = tasks[at];
        while (change.applied < change.outputs.length && (first || this.clock() < end)) {
          task = onTaskOutput(task, change.outputs[change.applied++], now);
          first = false;
        }
        tasks = tasks.with(at, task);
        if (change.applied < change.outputs.length) break;
        done++;
      }
    });
    this.queue.splice(0, done);
    if (!this.queue.length) {
      this.applied = null;
      this.publish(tasks);
      return this.settle();
    }
    this.applied = tasks;
    this.flushPending = true;
    this.schedule(() => this.flushSlice());
  }

  settle() {
    const drained = this.drained;
    this.drained = null;
    drained?.settle();
  }

  // ---- events and loading

  /** Listens to the task events from now on; answers the function that stops listening. */
  listen() {
    const onTask = (reducer) => (event) => {
      const payload = event.payload ?? {};
      this.enqueue((tasks) => tasks.map((t) => (t.id === payload.task_id ? reducer(t, payload) : t)));
    };
    const stops = [
      onEvent("task-output", (event) => {
        if (!this.loaded) this.startup.push(event.payload);
        this.enqueueOutput(event.payload ?? {});
      }),
      onEvent("task-done", onTask(onTaskDone)),
      onEvent("task-queued", onTask(onTaskQueued)),
      onEvent("task-removed", (event) => this.enqueue((tasks) => tasks.filter((t) => t.id !== event.payload?.task_id))),
    ];
    return () => stops.forEach((stop) => stop());
  }

  /** Loads the tasks the back end has, once for the store's life: a second call answers the first load. */
  firstLoad() {
    this.firstLoading ??= this.loadFirst();
    return this.firstLoading;
  }

  async loadFirst() {
    const list = async (name) => {
      try {
        const value = parseMaybe(await callCommand(name, {}));
        return Array.isArray(value) ? value : [];
      } catch {
        return [];
      }
    };
    const live = await list("list_live_tasks");
    const restored = await list("list_restored_tasks");
    const wanted = (item) => !this.taskWindowId || item.task_id === this.taskWindowId;
    const buffered = this.startup;
    this.loaded = true;
    this.startup = [];
    this.update((tasks) => {
      const seen = new Set(tasks.map((t) => t.id));
      const added = [];
      for (const item of live.filter(wanted)) {
        if (seen.has(item.task_id)) continue;
        seen.add(item.task_id);
        added.push(loadingTask(item, { held: buffered.filter((p) => p.task_id === item.task_id) }));
      }
      for (const item of restored.filter(wanted)) {
        if (seen.has(item.task_id)) continue;
        seen.add(item.task_id);
        added.push(loadingTask(item, { restored: true }));
      }
      return [...tasks, ...added];
    });
    const first = this.taskWindowId ? [this.taskWindowId] : live.map((i) => i.task_id);
    for (const id of first) await this.hydrate(id);
  }

  async hydrate(id) {
    if (this.loading.has(id) || !this.find(id)?.shell) return;
    this.loading.add(id);
    let view;
    try {
      view = parseMaybe(await callCommand("task_view", { taskId: id }));
      if (!view || typeof view !== "object") view = { lines: [], next_seq: 0 };
    } catch {
      view = { lines: [], next_seq: 0 };
    }
    this.loading.delete(id);
    const task = this.find(id);
    if (!task?.shell) return;
    if (hasGap(task, view) && (task.shell.tries ?? 0) < MAX_GAP_TRIES) {
      this.updateTask(id, (t) => ({ ...t, shell: { ...t.shell, tries: (t.shell.tries ?? 0) + 1 } }));
      return;
    }
    this.updateTask(id, (t) => (t.shell ? joinSaved(t, view) : t));
  }

  /** Loading tasks whose retry count changed are loaded again. */
  reloadOnNewTries() {
    const pairs = this.tasks.filter((t) => t.shell && t.shell.tries !== undefined).map((t) => t.id + ":" + t.shell.tries);
    const key = pairs.join("|");
    if (key === this.triesKey) return;
    this.triesKey = key;
    for (const t of this.tasks) if (t.shell && t.shell.tries !== undefined) Promise.resolve().then(() => this.hydrate(t.id));
  }

  // ---- starting

  start({ prompt, sent, folder, perm, isolation, attachments }) {
    const names = (attachments ?? []).map((a) => a.name || String(a.path ?? "").split(/[\\/]/).pop() || "file");
    const text = sent ?? prompt;
    const key = [folder, text, ...names].join("\n");
    const now = Date.now();
    if (this.lastStart && this.lastStart.key === key && now - this.lastStart.at < REPEAT_MS) return this.lastStart.id;
    const id = newRequestId();
    this.lastStart = { key, at: now, id };
    const task = {
      id, prompt, cwd: folder, workspace: folder, branch: "", isolation, perm,
      chat: newChat(prompt, names.length ? names : undefined), exitCode: null, startedAt: now, activeAt: now,
    };
    const request = { prompt: text, cwd: folder, permMode: perm, isolation, projectId: projectIdFor(folder) };
    if (attachments?.length) request.attachments = attachments;
    this.launch(task, request, { gate: isolation === "worktree", adopt: true });
    return id;
  }

  async launch(task, request, { gate, adopt }) {
    if (this.starting.has(task.id)) return;
    this.starting.add(task.id);
    try {
      this.update((tasks) => (tasks.some((t) => t.id === task.id) ? tasks : [task, ...tasks]));
      if (gate) {
        let state = null;
        try {
          state = parseMaybe(await callCommand("repo_state", { cwd: request.cwd }));
        } catch {
          state = null;
        }
        if (state?.readiness === "unborn" || state?.readiness === "not-repo") {
          this.updateTask(task.id, (t) => ({
            ...t,
            repoGate: { readiness: state.readiness, untracked: state.untracked ?? 0, spec: request },
            chat: { ...t.chat, idle: true },
          }));
          return;
        }
      }
      await this.runTask(task.id, request, adopt);
    } finally {
      this.starting.delete(task.id);
    }
  }

  async runTask(id, request, adopt) {
    const task = this.find(id);
    try {
      const info = parseMaybe(await callCommand("run_task", { spec: { taskId: id, title: task?.prompt ?? "", ...request } }));
      this.updateTask(id, (t) => {
        const next = { ...t, activeAt: Date.now() };
        delete next.startFailed;
        if (adopt && info && typeof info === "object") {
          next.workspace = info.workspace || next.workspace;
          next.branch = info.branch ?? next.branch;
          next.isolation = info.isolation === "worktree" ? "worktree" : "shared";
          next.perm = info.perm === "auto" ? "auto" : "manual";
        }
        return next;
      });
      this.tell("started", { id });
    } catch (failure) {
      this.updateTask(id, (t) => ({ ...t, exitCode: -1, startFailed: true, chat: addItem(t.chat, { kind: "error", text: errorText(failure) }) }));
    }
  }

  async answerGate(task, prepare) {
    if (this.gateAnswered.has(task.id) || !task.repoGate) return;
    this.gateAnswered.add(task.id);
    let spec = task.repoGate.spec;
    try {
      spec = await prepare(spec);
    } catch (failure) {
      this.updateTask(task.id, (t) => {
        const { repoGate: _gone, ...rest } = t;
        return { ...rest, exitCode: -1, startFailed: true, chat: addItem(t.chat, { kind: "error", text: errorText(failure) }) };
      });
      return;
    }
    this.updateTask(task.id, (t) => {
      const { repoGate: _gone, ...rest } = t;
      return { ...rest, isolation: spec.isolation, chat: { ...t.chat, idle: false } };
    });
    await this.runTask(task.id, spec, true);
  }

  createFirstCommit(task, includeFiles) {
    return this.answerGate(task, async (spec) => {
      const answer = parseMaybe(await callCommand("prepare_repo", { cwd: spec.cwd, includeFiles: Boolean(includeFiles) }));
      if (answer?.fallback_identity) {
        this.updateTask(task.id, (t) => ({
          ...t,
          repoNote: 'The first commit was made as "Vemra Ostley <ostley@vemra.invalid>" because no git name or email is set. You can set yours with git config --global user.name and user.email.',
        }));
      }
      return spec;
    });
  }

  workInFolder(task) {
    return this.answerGate(task, async (spec) => ({ ...spec, isolation: "shared" }));
  }

  // The other start paths live in startPaths.js; these hand them the engine.
  continueStopped(task) { return continueStopped(this, task); }
  resumeById(id) { return resumeById(this, id); }
  resumeSession(session, perm) { return resumeSession(this, session, perm); }
  resumeWorktree(copy, projectFolder, perm) { return resumeWorktree(this, copy, projectFolder, perm); }
  forkSession(session, options) { return forkSession(this, session, options); }
  continueExternal(session, folder, perm) { return continueExternal(this, session, folder, perm); }
  forkExternal(session, options) { return forkExternal(this, session, options); }

  // ---- commands

  async sendFollow(id, text, attachments) {
    const action = { kind: "reply", text };
    if (attachments?.length) action.attachments = attachments;
    await this.deliver(id, action, { kind: "reply", text });
  }

  continueTask(id) {
    return this.deliver(id, { kind: "continue" }, { kind: "continue" });
  }

  useFull(id) {
    const task = this.find(id);
    const lastUser = [...(task?.chat.items ?? [])].reverse().find((i) => i.kind === "user");
    const text = lastUser?.text?.trim() ? lastUser.text : task?.prompt ?? "";
    return this.deliver(id, { kind: "reply", text, effort: "full" }, { kind: "reply", text });
  }

  async deliver(id, action, retry) {
    try {
      await sendTaskCommand(id, action);
    } catch (failure) {
      this.updateTask(id, (t) => ({ ...t, chat: addItem(t.chat, { kind: "error", text: "not delivered: " + errorText(failure), retry }) }));
    }
  }

  /**
   * Answers the pending approval. Without the request's number the back end could not match the
   * answer, so nothing is sent: the user sees why and the view is reloaded from the saved lines,
   * which carry the number.
   */
  async approve(id, answer) {
    const perm = this.find(id)?.chat.pendingPerm;
    if (!perm) return;
    if (typeof perm.id !== "number") {
      await this.reload(id);
      this.updateTask(id, (t) => ({ ...t, chat: addItem(t.chat, { kind: "error", text: NO_PERM_ID }) }));
      return;
    }
    try {
      await sendTaskCommand(id, { kind: "approve", permId: perm.id, answer });
    } catch (failure) {
      const text = errorText(failure);
      this.updateTask(id, (t) => {
        if (text.includes(ANSWERED_ELSEWHERE)) return { ...t, chat: addNote({ ...t.chat, pendingPerm: null }, "✓ " + ANSWERED_ELSEWHERE) };
        return { ...t, chat: addItem(t.chat, { kind: "error", text: "not delivered: " + text }) };
      });
    }
  }

  /** Loads the task's saved lines again, keeping its end state. */
  async reload(id) {
    this.updateTask(id, (t) => (t.shell ? t : { ...t, shell: { held: [] } }));
    await this.hydrate(id);
  }

  async answer(id, decisionId, choice, other) {
    const action = { kind: "answer", decisionId, choice };
    if (typeof other === "string" && other.trim()) action.other = other.trim();
    try {
      await sendTaskCommand(id, action);
    } catch (failure) {
      const text = errorText(failure);
      if (text.includes(STALE_DECISION)) {
        this.updateTask(id, (t) => ({
          ...t,
          chat: addNote({ ...t.chat, decisions: (t.chat.decisions ?? []).filter((d) => d.id !== decisionId) }, "✓ This decision was already answered"),
        }));
        return;
      }
      this.updateTask(id, (t) => ({ ...t, chat: addItem(t.chat, { kind: "error", text: "not delivered: " + text }) }));
      throw text;
    }
  }

  cancel(id) {
    return sendTaskCommand(id, { kind: "stop" }).catch(() => {});
  }

  setVerdict(id, verdict) {
    if (!this.queue.length) {
      if (this.find(id)?.verdict === verdict) return;
      this.updateTask(id, (t) => ({ ...t, verdict }));
      return;
    }
    // The checks report their verdict while the agent's lines wait to be applied a slice a frame:
    // it takes its place behind them, in order, rather than applying all of them in this frame.
    this.enqueue((tasks) => {
      const at = tasks.findIndex((t) => t.id === id);
      return at < 0 || tasks[at].verdict === verdict ? tasks : tasks.with(at, { ...tasks[at], verdict });
    });
  }

  async mergeInfo(id) {
    return parseMaybe(await callCommand("task_merge_info", { taskId: id }));
  }

  async merge(task, facts) {
    const info = facts ?? (await this.mergeInfo(task.id));
    await sendTaskCommand(task.id, { kind: "merge", revision: info.revision, head: info.head, base: info.base });
    this.remove(task.id);
    this.tell("merged", { id: task.id });
  }

  /**
   * Discards a task. When the task is no longer live its safe copy is discarded directly; a task
   * that worked in the folder itself has nothing else to discard, so its failure stays a failure
   * (and no undo is offered: there is nothing in the trash to bring back).
   */
  async discard(task) {
    let key = task.id;
    try {
      await sendTaskCommand(task.id, { kind: "discard" });
    } catch (failure) {
      if (!(task.isolation === "worktree" && task.branch)) throw errorText(failure);
      await callCommand("discard_worktree", { repo: task.cwd, path: task.workspace });
      key = task.workspace;
    }
    const wasRunning = !isEnded(task);
    this.remove(task.id);
    this.tell("discarded", {
      task,
      undo: async () => {
        await callCommand("trash_undo", { keys: [key] });
        this.update((tasks) => (tasks.some((t) => t.id === task.id) ? tasks : [wasRunning ? { ...task, exitCode: -1 } : task, ...tasks]));
      },
    });
  }

  remove(id) {
    this.update((tasks) => tasks.filter((t) => t.id !== id));
  }

  openWindow(id) {
    openTaskWindow(id).catch(() => {});
  }
}

function defaultSchedule(run) {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    run();
  };
  if (typeof globalThis.requestAnimationFrame === "function") afterTypedFrame(once);
  setTimeout(once, FLUSH_MS);
}
