// The side panel's tabs, which one a task page starts on, and moving between them by keyboard.

export const TABS = [
  { key: "overview", label: "Overview" },
  { key: "plan", label: "Plan" },
  { key: "preview", label: "Preview" },
  { key: "changes", label: "Changes" },
  { key: "checks", label: "Checks" },
  { key: "explore", label: "Explore" },
];
const KEYS = TABS.map((t) => t.key);

/** The first tab: the route's, else Overview while the task runs and Preview once it ended. */
export function firstTab(routeTab, running) {
  if (KEYS.includes(routeTab)) return routeTab;
  return running ? "overview" : "preview";
}

/** The tab a key press moves to from `current`, or null for a key that does not move. */
export function nextTab(current, key) {
  const at = KEYS.indexOf(current);
  switch (key) {
    case "ArrowRight":
    case "ArrowDown": return KEYS[(at + 1) % KEYS.length];
    case "ArrowLeft":
    case "ArrowUp": return KEYS[(at - 1 + KEYS.length) % KEYS.length];
    case "Home": return KEYS[0];
    case "End": return KEYS[KEYS.length - 1];
    default: return null;
  }
}
