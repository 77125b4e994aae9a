// An ask session's conversation: the session object that owns the back end's ask process for one
// folder, and the pure reduction of its events into the chat the panel draws.
import { errorText, onEvent } from "../bridge/index.js";
import { exploreApi } from "./exploreApi.js";

export const EMPTY_CHAT = Object.freeze({ msgs: Object.freeze([]), busy: false, error: "", model: "", source: "", served: "", ended: null });

export const ENDED_TEXT = "this ask session has ended — start a new one";

const str = (value) => (typeof value === "string" ? value : "");

// The answer the session is writing: the last message, passing over the page's own diagrams (and
// their questions) drawn while the answer streamed.
function lastAssistant(chat, change) {
  let at = chat.msgs.length - 1;
  while (at >= 1 && chat.msgs[at].local && chat.msgs[at - 1].role === "user") at -= 2;
  const last = chat.msgs[at];
  if (!last || last.role !== "assistant" || last.local) return chat;
  const msgs = chat.msgs.slice();
  msgs[at] = { ...last, ...change(last) };
  return { ...chat, msgs };
}

/** The chat after one event of its session. */
export function reduceAskEvent(chat, event) {
  switch (event?.type) {
    case "ask_model":
      return { ...chat, model: str(event.model), source: str(event.source) };
    case "served":
      return { ...chat, served: str(event.model) };
    case "error":
      return { ...chat, error: str(event.text) };
    case "ask_capped":
      return { ...chat, ended: "capped", error: str(event.message) };
    case "ask_idle_exit":
      return { ...chat, ended: "idle", busy: false };
    case "exit":
      return { ...chat, ended: chat.ended ?? "exit", busy: false };
    case "text":
      return lastAssistant(chat, (m) => ({ text: m.text + str(event.text) }));
    case "citation":
      return lastAssistant(chat, (m) => ({ citations: [...m.citations, event] }));
    case "propose_task":
      return lastAssistant(chat, () => ({ proposed: { task: str(event.task), command: str(event.command) } }));
    case "turn_done": {
      const next = lastAssistant(chat, (m) => ({
        text: str(event.text) || m.text,
        done: true,
        summary: str(event.summary) || m.summary,
      }));
      return { ...next, busy: false };
    }
    default:
      return chat;
  }
}

const message = (role, text, done, extra = {}) => ({ role, text, citations: [], done, summary: "", proposed: null, local: false, ...extra });

/** A question asked: the user's message, an answer to fill, and the chat busy again. */
export function beginAsk(chat, text) {
  return { ...chat, msgs: [...chat.msgs, message("user", text, true), message("assistant", "", false)], busy: true, error: "", ended: null };
}

export const sendFailed = (chat, failure) => ({ ...chat, busy: false, error: errorText(failure) });

/** The page's own answer (a diagram): a question and a placeholder that `finishLocal` completes. */
export function beginLocal(chat, text) {
  return { ...chat, msgs: [...chat.msgs, message("user", text, true), message("assistant", "", false, { local: true })] };
}

export function finishLocal(chat, { text, summary = "", citations = [] }) {
  for (let at = chat.msgs.length - 1; at >= 0; at--) {
    const m = chat.msgs[at];
    if (m.role === "assistant" && m.local && !m.done) {
      const msgs = chat.msgs.slice();
      msgs[at] = { ...m, text, summary, citations, done: true };
      return { ...chat, msgs };
    }
  }
  return chat;
}

export const explainLineText = (rel, line) => `Explain ${rel}:${line} — what it does and why it is written this way.`;

export const challengeText = (question) =>
  `Challenge this: ${question}\nAnswer with the recorded rationale (quote it, or say "no recorded rationale"), the trade-offs, the cost to switch, and a verdict.`;

/** The user's question before the answer at `index`. */
export function questionBefore(msgs, index) {
  for (let at = index - 1; at >= 0; at--) if (msgs[at].role === "user") return msgs[at].text;
  return "";
}

/**
 * One folder's ask session. Events of the back end's "ask-event" reach `onAskEvent` only when they
 * carry the session's current id; an "exit" or an idle exit forgets the id, so the next question
 * starts a new session, and a late event of the old one is dropped. Events that arrive while the
 * start is still answering are held and handed on once the id is known.
 */
export class AskSession {
  constructor(cwd, onAskEvent, { api = exploreApi, listen = onEvent } = {}) {
    this.cwd = cwd;
    this.onAskEvent = onAskEvent;
    this.api = api;
    this.listen = listen;
    this.id = null;
    this.starting = null;
    this.early = [];
    this.unlisten = null;
    this.stopped = false;
  }

  start() {
    this.unlisten ??= this.listen("ask-event", ({ payload }) => this.receive(payload));
    this.starting ??= this.api.askStart(this.cwd).then(
      (id) => {
        this.starting = null;
        if (this.stopped) {
          this.api.askStop(id).catch(() => {});
          throw new Error(ENDED_TEXT);
        }
        this.id = id;
        const early = this.early.filter((p) => p.id === id);
        this.early = [];
        for (const payload of early) this.receive(payload);
        return id;
      },
      (failure) => {
        this.starting = null;
        this.early = [];
        throw failure;
      },
    );
    return this.starting;
  }

  receive(payload) {
    if (!payload || !payload.event || typeof payload.event !== "object") return;
    if (this.id === null && this.starting) {
      if (this.early.length < 200) this.early.push(payload);
      return;
    }
    if (payload.id !== this.id) return;
    const type = payload.event.type;
    if (type === "exit" || type === "ask_idle_exit") this.id = null;
    this.onAskEvent(payload.event);
  }

  async send(text) {
    const id = this.id ?? (await this.start());
    try {
      return await this.api.askSend(id, text);
    } catch (failure) {
      // The back end no longer knows the session: the next question starts a new one.
      if (errorText(failure).includes(ENDED_TEXT) && this.id === id) this.id = null;
      throw failure;
    }
  }

  stop() {
    const id = this.id;
    this.id = null;
    this.stopped = true;
    this.unlisten?.();
    this.unlisten = null;
    if (id) this.api.askStop(id).catch(() => {});
  }
}
