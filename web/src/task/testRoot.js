// A React root on a fresh element for each test of this folder's views (jsdom tests only).
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

/** @returns {{host: HTMLElement, render(element): void}} refreshed before every test */
export function useTestRoot() {
  const view = { host: null, root: null, render: (element) => act(() => view.root.render(element)) };
  beforeEach(() => {
    view.host = document.createElement("div");
    document.body.append(view.host);
    view.root = createRoot(view.host);
  });
  afterEach(() => {
    act(() => view.root.unmount());
    view.host.remove();
  });
  return view;
}

/**
 * Answers the page's commands from a table (a function gets the arguments; a thrown value is the
 * failure); answers the list of calls made, each [name, arguments].
 */
export function answerCommands(table) {
  const calls = [];
  window.__ostley_post = async ({ cmd, args }) => {
    calls.push([cmd, args]);
    const entry = table[cmd];
    const value = typeof entry === "function" ? await entry(args) : entry;
    return value === undefined ? "" : JSON.stringify(value);
  };
  return calls;
}
