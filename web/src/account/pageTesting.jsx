// Helpers for the account screens' tests (jsdom): a mounted root and the shell's command road.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

/** Lets pending answers and the renders they cause settle. */
export const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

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
  return { calls, waits, names: () => calls.map(([cmd]) => cmd) };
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
    button: (text, within = host) => [...within.querySelectorAll("button")].find((b) => b.textContent === text),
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

/** A fresh page for each test of the enclosing block; its fields are filled before each test. */
export function pageForEachTest() {
  const page = {};
  beforeEach(() => Object.assign(page, mountPage()));
  afterEach(() => page.close());
  return page;
}
