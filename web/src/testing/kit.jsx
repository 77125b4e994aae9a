// What the page's tests share: a root for each test, the native shell's command road answered from
// a table, the page's shell around a view, and finding what was drawn (jsdom tests, except
// `installFakeShell` and `commandRoad`, which any test can use).
import { AsyncLocalStorage } from "node:async_hooks";
import { act, useCallback, useState } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, it as vitestIt, vi } from "vitest";
import { OstleyProviders } from "../shell/OstleyContext.jsx";
import { readPrefs, setPrefs as writePrefs } from "../shell/prefs.js";
import { EngineProvider } from "../tasks/EngineProvider.jsx";

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

/** Lets pending answers and the renders they cause settle. */
export const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

/** Lets `ms` milliseconds pass, with the answers and renders they bring. */
export const settle = (ms = 30) => act(() => new Promise((r) => setTimeout(r, ms)));

/** The button whose whole text is `text`, in `within` (the document unless told). */
export const findButton = (text, within = document) => [...within.querySelectorAll("button")].find((b) => b.textContent === text);

/** The whole texts of the buttons in `within`, in their order. */
export const buttonTexts = (within = document) => [...within.querySelectorAll("button")].map((b) => b.textContent);

/**
 * The page's shell around a view: a task engine (`store`, or a fresh one that loads from the command
 * road) and the shell's navigation, preferences and projects taken from the flat `context`.
 */
export function inShell(element, context = {}, { store } = {}) {
  return (
    <EngineProvider store={store}>
      <OstleyProviders value={context}>{element}</OstleyProviders>
    </EngineProvider>
  );
}

/**
 * The native shell's stand-in: a window whose script-message handler answers like the real one
 * (JSON text on success, a rejection with the error text on failure).
 * @param {Record<string, (args: object) => unknown>} commands answers by command name; a thrown
 *   value becomes the rejection, a returned value is sent back as JSON text
 * @param {{label?: string}} [options]
 */
export function installFakeShell(commands = {}, options = {}) {
  const calls = [];
  const win = {
    webkit: {
      messageHandlers: {
        ostley: {
          postMessage: async (message) => {
            calls.push(message);
            const answer = commands[message.cmd];
            if (!answer) throw new Error("unknown command: " + message.cmd);
            const value = await answer(message.args);
            return value === undefined ? "" : JSON.stringify(value);
          },
        },
      },
    },
  };
  if (options.label !== undefined) win.__ostley_window = { label: options.label };
  vi.stubGlobal("window", win);
  return { win, calls };
}

/** The credentials of a signed-in user, as the shell holds them. */
export const SIGNED_IN = [true, "vmr_ab12cd34ef…", "https://gateway.example"];

/**
 * The page's shell for the settings views: preferences read from and written to local storage as the
 * page does, and the credentials, which `setCreds` changes (telling `onCreds`).
 */
export function WithPrefs({ creds = SIGNED_IN, signedOut, onCreds, children }) {
  const [prefs, setState] = useState(readPrefs);
  const [shown, setShown] = useState(creds);
  const setPrefs = useCallback((partial) => {
    const next = writePrefs(partial);
    setState(next);
    return next;
  }, []);
  const setCreds = useCallback((next) => {
    setShown(next);
    onCreds?.(next);
  }, [onCreds]);
  const navigation = { route: { name: "settings" }, go: () => {}, newTask: () => {} };
  return (
    <OstleyProviders navigation={navigation} prefs={{ prefs, setPrefs, creds: shown, setCreds, signedOut }} projects={{}}>
      {children}
    </OstleyProviders>
  );
}

/**
 * Answers the page's commands from a table: a function gets the arguments (a thrown value is the
 * failure), "wait" waits until the test settles `waits[name]`, anything else is the answer; commands
 * not in the table answer nothing.
 */
export function commandRoad(table) {
  const calls = [];
  const waits = {};
  window.__ostley_post = async ({ cmd, args }) => {
    calls.push([cmd, args]);
    let entry = table[cmd];
    if (entry === "wait") entry = await new Promise((resolve, reject) => (waits[cmd] = { resolve, reject }));
    const value = typeof entry === "function" ? await entry(args) : entry;
    return value === undefined ? "" : JSON.stringify(value);
  };
  return {
    calls,
    waits,
    names: () => calls.map(([cmd]) => cmd),
    /** The arguments of each call of `name`, in order. */
    sent: (name) => calls.filter(([cmd]) => cmd === name).map(([, args]) => args),
  };
}

/** The command road of `commandRoad`, answering only the list of calls made, each [name, arguments]. */
export const answerCommands = (table) => commandRoad(table).calls;

// Each test's pages are its own. Vitest does not stop the body of a test that timed out: it goes on
// while the next test runs. So the handle a block gets (`useTestRoot`, `pageForEachTest`) finds the
// page of the test whose step calls it, through the test's async context that this file's `it`
// opens; a step of a test that has ended fails, saying so, instead of acting on another test's page.
const testPages = new AsyncLocalStorage();
// The pages opened for the test that runs now (and its hooks), by handle.
const openNow = new Map();
const ENDED = "This test has ended (did it time out?), but a step of it went on and used its page";

function inTest(body) {
  return typeof body === "function" ? (...args) => testPages.run(new Map(openNow), () => body(...args)) : body;
}

/** Vitest's `it`, each test run with its own pages: page tests take `it` from here. */
export function it(name, body, options) {
  return typeof body === "function" ? vitestIt(name, inTest(body), options) : vitestIt(name, body, inTest(options));
}
it.each = (...table) => (name, body, options) => vitestIt.each(...table)(name, inTest(body), options);
it.only = (name, body, options) => vitestIt.only(name, inTest(body), options);
it.skip = vitestIt.skip;
it.todo = vitestIt.todo;

/**
 * A handle on a page opened by `open` before each test of the enclosing block and closed after it.
 * Its `methods` are functions that call the calling test's page; its `fields` read that page's, and
 * setting one changes that page's (a test may swap its page's parts for new ones).
 */
function perTest(open, methods, fields) {
  const handle = {};
  const page = () => {
    const pages = testPages.getStore();
    const own = pages ? pages.get(handle) : openNow.get(handle);
    if (!own) throw new Error(pages ? ENDED : "A test's page is used outside a test");
    if (own.ended) throw new Error(ENDED);
    return own;
  };
  for (const key of methods) {
    const call = (...args) => page()[key](...args);
    Object.defineProperty(handle, key, { enumerable: true, get: () => call, set: (value) => (page()[key] = value) });
  }
  for (const key of fields) {
    Object.defineProperty(handle, key, { enumerable: true, get: () => page()[key], set: (value) => (page()[key] = value) });
  }
  beforeEach(() => {
    openNow.set(handle, { ...open(), ended: false });
  });
  afterEach(() => {
    const own = openNow.get(handle);
    openNow.delete(handle);
    own.ended = true;
    own.close();
  });
  return handle;
}

function openRoot() {
  const host = document.createElement("div");
  document.body.append(host);
  const own = {
    host,
    root: createRoot(host),
    render: (element) => act(() => own.root.render(element)),
    button: (text, within = own.host) => findButton(text, within),
    $: (selector) => own.host.querySelector(selector),
    $$: (selector) => [...own.host.querySelectorAll(selector)],
    close: () => {
      act(() => own.root.unmount());
      own.host.remove();
      delete window.__ostley_post;
    },
  };
  return own;
}

/**
 * A root in the document for each test; after the test it is unmounted and the command road taken away.
 * `button(text, within?)` finds a button in what it drew, `$` and `$$` what matches a selector.
 * Tests that use it take `it` from this kit.
 * @returns {{host: HTMLElement, root: import("react-dom/client").Root, render(element): void,
 *   button(text: string, within?: Element): HTMLButtonElement | undefined}} the calling test's
 */
export function useTestRoot() {
  return perTest(openRoot, ["render", "button", "$", "$$"], ["host", "root"]);
}

/** A root in the document; `close` unmounts it and takes the command road away. */
export function mountPage() {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  return {
    host,
    render: async (element) => {
      await act(async () => root.render(element));
      await flush();
    },
    button: (text, within = host) => findButton(text, within),
    $: (selector) => host.querySelector(selector),
    $$: (selector) => [...host.querySelectorAll(selector)],
    click: async (button) => {
      await act(async () => button.click());
      await flush();
    },
    close: () => {
      act(() => root.unmount());
      host.remove();
      delete window.__ostley_post;
    },
  };
}

/** A page (`mountPage`) for each test of the enclosing block, the calling test's own; tests that use it take `it` from this kit. */
export function pageForEachTest() {
  return perTest(mountPage, ["render", "button", "$", "$$", "click", "close"], ["host"]);
}
