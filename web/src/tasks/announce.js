// What a screen reader is told when a task changes state unseen: a polite or an assertive line per
// change, each channel speaking at most once every 1.5 seconds, a burst joined into one sentence.
import { attentionGroup, taskAttention } from "./attention.js";

export const FLUSH_GAP_MS = 1500;
const LOADING = "\u0000loading";
const TITLE_MAX = 60;

/** The task's title as it is spoken: its prompt on one line, cut to 60 characters. */
export function announceTitle(task) {
  const text = String(task.prompt ?? "").replace(/\s+/g, " ").trim() || "task";
  return text.length > TITLE_MAX ? text.slice(0, TITLE_MAX - 1) + "…" : text;
}

/** The announcement state of one task, given the key noted for it last time. */
export function announceState(task, previousKey) {
  const title = announceTitle(task);
  if (task.shell && !task.shell.ended) {
    if (previousKey !== undefined && previousKey !== LOADING) return { key: "running", channel: "polite", text: `${title}: running` };
    return { key: LOADING, channel: "polite", text: "" };
  }
  const a = taskAttention(task);
  let key;
  let channel = "assertive";
  let words;
  switch (a.kind) {
    case "approval":
      key = `approval:${a.tool}:${a.action}`;
      words = "needs approval — " + a.action;
      break;
    case "decision":
      key = "decision:" + a.question;
      words = "needs a decision — " + a.question;
      break;
    case "your-turn":
      key = "your-turn";
      words = "needs you — " + (a.question || "your turn");
      break;
    case "stopped":
      key = "stopped";
      channel = "polite";
      words = "stopped";
      break;
    default: {
      const group = attentionGroup(a);
      key = group === "done" ? "finished" : group;
      channel = "polite";
      words = key;
    }
  }
  return { key, channel, text: `${title}: ${words}` };
}

/**
 * One pass over the task list: the new seen map and what to announce. The first pass (no previous
 * map) only notes what it saw.
 * @param {object[]} tasks  @param {Map<string, string> | null} previous
 */
export function announcePass(tasks, previous) {
  const seen = new Map();
  const out = [];
  for (const task of tasks) {
    const before = previous?.get(task.id);
    const state = announceState(task, before);
    seen.set(task.id, state.key);
    if (!previous || before === LOADING || state.key === LOADING || before === state.key) continue;
    if (before !== undefined || state.key === "running" || state.channel === "assertive") out.push({ id: task.id, ...state });
  }
  return { seen, announcements: out };
}

/** One sentence of the queued announcements: the latest per task, in first-seen order. */
export function joinQueued(queue) {
  const latest = new Map();
  for (const item of queue) latest.set(item.id, item.text);
  const order = [...new Set(queue.map((i) => i.id))];
  return order.map((id) => latest.get(id)).filter(Boolean).join(". ");
}

/**
 * The two channels with their queues and timers. `onFlush(channel, text)` is called when a
 * channel speaks.
 */
export class Announcer {
  constructor({ onFlush, now = () => Date.now(), setTimer = (fn, ms) => setTimeout(fn, ms), clearTimer = (timer) => clearTimeout(timer) }) {
    this.onFlush = onFlush;
    this.now = now;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.seen = null;
    this.channels = { polite: this.channel(), assertive: this.channel() };
  }

  channel() {
    return { queue: [], last: -Infinity, timer: null };
  }

  pass(tasks) {
    const { seen, announcements } = announcePass(tasks, this.seen);
    this.seen = seen;
    for (const a of announcements) this.queue(a);
  }

  queue(announcement) {
    const ch = this.channels[announcement.channel];
    ch.queue.push(announcement);
    if (ch.timer !== null) return;
    const wait = Math.max(0, ch.last + FLUSH_GAP_MS - this.now());
    ch.timer = this.setTimer(() => this.flush(announcement.channel), wait);
  }

  flush(name) {
    const ch = this.channels[name];
    ch.timer = null;
    const text = joinQueued(ch.queue);
    ch.queue = [];
    ch.last = this.now();
    if (text) this.onFlush(name, text);
  }

  stop() {
    for (const ch of Object.values(this.channels)) {
      if (ch.timer !== null) this.clearTimer(ch.timer);
      ch.timer = null;
    }
  }
}
