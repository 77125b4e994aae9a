// The road of the deploy and GitHub commands: each call gets an id of its own, and a command that
// streams its agent's lines is listened to under that id alone, from before the call until it settles.
import { callCommand, listenEvent, openExternal } from "../bridge/index.js";

const counters = { dp: 0, gh: 0 };

/** "dp-" or "gh-", the time in milliseconds in base 36, "-", and the prefix's own counter. */
export function makeCallId(prefix, now = Date.now()) {
  counters[prefix] = (counters[prefix] ?? 0) + 1;
  return `${prefix}-${now.toString(36)}-${counters[prefix]}`;
}

/**
 * Calls a streaming command under a new call id, handing each event of that id to `onEvent`.
 * The subscription is in place before the call and goes when the call settles, either way.
 */
export async function withCallEvents(prefix, eventName, command, args, onEvent) {
  const callId = makeCallId(prefix);
  let delivered = 0;
  const stop = await listenEvent(eventName, ({ payload }) => {
    if (!payload || payload.call !== callId || payload.event === undefined || payload.event === null) return;
    delivered += 1;
    onEvent?.(payload.event);
  });
  let result;
  try {
    result = await callCommand(command, { ...args, callId });
  } finally {
    stop();
  }
  // Events can still be on their way when the command settles; its result holds every one of
  // them in order, so the ones that had not arrived are handed on from there.
  for (const event of resultEvents(result).slice(delivered)) onEvent?.(event);
  return result;
}

/** The events of an agent command's result; anything else reads as none. */
export function resultEvents(result) {
  return Array.isArray(result?.events) ? result.events : [];
}

/** Writes a text to the clipboard; a refusal is ignored. */
export async function copyText(text) {
  try {
    await globalThis.navigator?.clipboard?.writeText(text);
  } catch {
    // nothing to tell: the text stays on screen to copy by hand
  }
}

/** The deploy commands as the panel and the Checks tab use them. */
export const deployApi = {
  detect: (cwd) => callCommand("deploy_detect", { cwd, callId: makeCallId("dp") }),
  status: (cwd) => callCommand("deploy_status", { cwd, callId: makeCallId("dp") }),
  run: (cwd, options, onEvent) =>
    withCallEvents("dp", "deploy-event", "deploy_run", {
      cwd,
      opts: {
        target: options.target || null,
        prod: options.prod === true,
        project: options.project || null,
        scope: options.scope || null,
        region: options.region || null,
      },
    }, onEvent),
  rollback: (cwd, options, onEvent) => withCallEvents("dp", "deploy-event", "deploy_rollback", { cwd, scope: options?.scope || null }, onEvent),
  answer: (nonce, approve) => callCommand("deploy_answer", { nonce, approve }),
  cancel: () => callCommand("deploy_cancel", {}).catch(() => {}),
  copy: copyText,
  open: (url) => openExternal(url),
};

/** The GitHub commands as the chip and its dialogs use them. */
export const githubApi = {
  status: (cwd) => callCommand("github_status", { cwd, callId: makeCallId("gh") }),
  login: (cwd, setupGit, onEvent) =>
    onEvent
      ? withCallEvents("gh", "github-event", "github_login", { cwd, setupGit }, onEvent)
      : callCommand("github_login", { cwd, setupGit, callId: makeCallId("gh") }),
  cancelLogin: () => callCommand("github_login_cancel", {}).catch(() => {}),
  create: ({ cwd, name, public: visible, yes }) =>
    callCommand("github_create", { cwd, callId: makeCallId("gh"), name, owner: null, public: visible === true, yes: yes === true }),
  installGh: (onLine) => withCallEvents("gh", "github-event", "github_install_gh", {}, (event) => onLine?.(typeof event.line === "string" ? event.line : "")),
  open: (url) => openExternal(url),
};
