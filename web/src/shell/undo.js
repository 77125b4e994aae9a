// The one undo offer of a window. A new offer replaces the older one.

let current = null;
let nextId = 1;
const listeners = new Set();

function publish() {
  for (const listener of listeners) listener(current);
}

export const undoStore = {
  get: () => current,
  subscribe(listener) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

/** @param {string} label  @param {() => Promise<unknown>} undo */
export function offerUndo(label, undo) {
  current = { id: nextId++, label, undo };
  publish();
  return current.id;
}

export function dismissUndo(id) {
  if (current && current.id === id) {
    current = null;
    publish();
  }
}
