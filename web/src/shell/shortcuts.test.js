import { describe, expect, it } from "vitest";
import { memoryStorage } from "./memoryStorage.js";
import {
  bindingMatches,
  HOTKEYS_KEY,
  matchShortcut,
  resetShortcutBindings,
  setShortcutBinding,
  shortcutBinding,
  storedShortcutBindings,
} from "./shortcuts.js";

const key = (k, mods = {}) => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });

describe("binding texts", () => {
  it.each([
    ["⌘K", key("k", { ctrlKey: true }), true],
    ["⌘K", key("K", { metaKey: true }), true],
    ["⌘K", key("k", { ctrlKey: true, shiftKey: true }), false],
    ["⌘K", key("k"), false],
    ["⌘⇧N", key("N", { ctrlKey: true, shiftKey: true }), true],
    ["Ctrl+Shift+P", key("p", { ctrlKey: true, shiftKey: true }), true],
    ["Option+⏎", key("Enter", { altKey: true }), true],
    ["⌘Space", key(" ", { ctrlKey: true }), true],
    ["Esc", key("Escape"), true],
    ["⌘.", key(".", { ctrlKey: true }), true],
    ["F5", key("F5"), true],
  ])("%s against %j is %s", (binding, event, expected) => {
    expect(bindingMatches(binding, event)).toBe(expected);
  });
});

describe("stored bindings", () => {
  it("a stored ⌘⇧K for search opens on Ctrl+Shift+K and not on Ctrl+K", () => {
    const storage = memoryStorage({ [HOTKEYS_KEY]: JSON.stringify({ search: "⌘⇧K" }) });
    expect(matchShortcut(key("K", { ctrlKey: true, shiftKey: true }), storage)).toBe("search");
    expect(matchShortcut(key("k", { ctrlKey: true }), storage)).toBeNull();
  });

  it("the earlier of two shortcuts on the same keys is the one that matches", () => {
    const storage = memoryStorage({ [HOTKEYS_KEY]: JSON.stringify({ "mission-control": "⌘⇧N" }) });
    expect(matchShortcut(key("n", { ctrlKey: true, shiftKey: true }), storage)).toBe("open-task-window");
  });

  it("keeps only known ids with non-empty texts", () => {
    const storage = memoryStorage({ [HOTKEYS_KEY]: JSON.stringify({ search: "⌘J", bogus: "⌘B", "new-task": "", "stop-task": 5 }) });
    expect(storedShortcutBindings(storage)).toEqual({ search: "⌘J" });
    expect(shortcutBinding("new-task", storage)).toBe("⌘N");
    expect(shortcutBinding("nope", storage)).toBe("");
    expect(storedShortcutBindings(memoryStorage({ [HOTKEYS_KEY]: "[1]" }))).toEqual({});
  });

  it("stores, keeps other ids and resets", () => {
    const storage = memoryStorage();
    setShortcutBinding("search", "⌘J", storage);
    setShortcutBinding("bogus", "⌘B", storage);
    setShortcutBinding("new-task", "⌘⇧T", storage);
    expect(storedShortcutBindings(storage)).toEqual({ search: "⌘J", "new-task": "⌘⇧T" });
    resetShortcutBindings(storage);
    expect(storage.getItem(HOTKEYS_KEY)).toBeNull();
  });
});
