// Keyboard shortcuts: the table, the stored rebinding and the matching of key events.
import { pageStorage, parseObject, readItem, removeItem, writeItem } from "./storage.js";

export const HOTKEYS_KEY = "nestrel-ostley-hotkeys";

export const SHORTCUTS = [
  { id: "new-task", keys: "⌘N", description: "New task in the current project" },
  { id: "search", keys: "⌘K", description: "Search projects, recent tasks and pages" },
  { id: "open-task-window", keys: "⌘⇧N", description: "Open the current task in its own window" },
  { id: "mission-control", keys: "⌘⇧M", description: "Mission Control — every task in every project" },
  { id: "open-checks", keys: "⌘L", description: "Open the Checks panel for the current task" },
  { id: "stop-task", keys: "⌘.", description: "Stop the running task" },
  { id: "focus-prompt", keys: "⌘I", description: "Focus the prompt composer" },
];

const known = (id) => SHORTCUTS.some((s) => s.id === id);

export function storedShortcutBindings(storage = pageStorage()) {
  const stored = parseObject(readItem(storage, HOTKEYS_KEY)) ?? {};
  const out = {};
  for (const [id, value] of Object.entries(stored)) {
    if (known(id) && typeof value === "string" && value) out[id] = value;
  }
  return out;
}

export function shortcutBinding(id, storage = pageStorage()) {
  return storedShortcutBindings(storage)[id] ?? SHORTCUTS.find((s) => s.id === id)?.keys ?? "";
}

export function setShortcutBinding(id, binding, storage = pageStorage()) {
  if (!known(id)) return;
  const stored = parseObject(readItem(storage, HOTKEYS_KEY)) ?? {};
  writeItem(storage, HOTKEYS_KEY, JSON.stringify({ ...stored, [id]: binding }));
}

export function resetShortcutBindings(storage = pageStorage()) {
  removeItem(storage, HOTKEYS_KEY);
}

/** Reads a binding text into the modifiers and the key it asks for. */
export function parseBinding(text) {
  const lower = text.toLowerCase();
  let key = text;
  for (const part of ["⌘", "Ctrl+", "⇧", "Shift+", "Option+"]) key = key.split(part).join("");
  key = key.toLowerCase();
  if (key === "⏎" || key === "enter") key = "enter";
  else if (key === "esc" || key === "escape") key = "escape";
  else if (key === "space") key = " ";
  return {
    mod: text.includes("⌘") || lower.includes("ctrl"),
    shift: text.includes("⇧") || lower.includes("shift"),
    alt: text.includes("Option+") || lower.includes("alt"),
    key,
  };
}

export function bindingMatches(binding, event) {
  const want = parseBinding(binding);
  const mod = Boolean(event.ctrlKey || event.metaKey);
  return (
    mod === want.mod &&
    Boolean(event.shiftKey) === want.shift &&
    Boolean(event.altKey) === want.alt &&
    String(event.key ?? "").toLowerCase() === want.key
  );
}

/**
 * The shortcut a key event asks for: the first one whose binding matches, in table order. Its
 * route condition is the caller's: when it fails nothing happens and no later one is tried.
 */
export function matchShortcut(event, storage = pageStorage()) {
  const stored = storedShortcutBindings(storage);
  for (const s of SHORTCUTS) {
    if (bindingMatches(stored[s.id] ?? s.keys, event)) return s.id;
  }
  return null;
}
