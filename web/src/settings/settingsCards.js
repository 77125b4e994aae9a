// The Settings page's groups and cards, and which of them a search or a chosen group shows.

export const SETTINGS_GROUPS = [
  { id: "account", label: "Account" },
  { id: "agent", label: "Skills" },
  { id: "appearance", label: "Appearance" },
  { id: "tasks", label: "Tasks & windows" },
  { id: "data", label: "Data & history" },
  { id: "usage", label: "Usage" },
];

export const SETTINGS_CARDS = [
  { id: "account", title: "Account", group: "account", keywords: ["sign out", "sign in", "log out", "device", "devices", "email", "org", "role", "admin", "terminal", "nestrelctl", "route cli"] },
  { id: "gateway", title: "Gateway connection", group: "account", keywords: ["url", "api key", "server", "connect", "rotate"] },
  { id: "reset", title: "Reset", group: "account", keywords: ["clear credentials", "credential", "onboarding", "forget"] },
  { id: "skills", title: "Skills", group: "agent", keywords: ["standards", "skill", "guidelines", "conventions"] },
  { id: "replies", title: "Agent replies", group: "agent", keywords: ["voice", "tone", "style", "rewrite", "prose"] },
  { id: "explain", title: "How Vemra explains", group: "agent", keywords: ["explain", "explanation", "profile", "familiarity", "detail", "guided", "compact", "export", "delete"] },
  { id: "routing", title: "Routing & SDLC changes", group: "agent", keywords: ["routing", "model", "sdlc", "proposal", "policy"] },
  { id: "appearance", title: "Appearance", group: "appearance", keywords: ["theme", "dark", "light", "high contrast", "colour", "color"] },
  { id: "layout", title: "Layout", group: "appearance", keywords: ["classic layout", "classic"] },
  { id: "shortcuts", title: "Keyboard shortcuts", group: "appearance", keywords: ["shortcut", "shortcuts", "hotkey", "hotkeys", "key", "keys", "binding", "rebind"] },
  { id: "advanced", title: "Advanced", group: "tasks", keywords: ["safe copy", "worktree", "branch", "explore", "preview", "unattended", "autopilot", "flow"] },
  { id: "windows", title: "Tasks & windows", group: "tasks", keywords: ["stop on quit", "quit", "notifications", "notify", "window"] },
  { id: "history", title: "Session history", group: "data", keywords: ["history", "sessions", "retention", "store", "privacy", "ledger"] },
  { id: "usage", title: "Usage", group: "usage", keywords: ["spend", "cost", "requests", "dashboard", "billing"] },
  { id: "bugReport", title: "Report a Bug", group: "usage", keywords: ["bug", "report", "issue", "feedback", "support", "help", "error"] },
];

/** Trimmed, lower-cased, each run of white space one blank. */
export function normalizeQuery(text) {
  return String(text ?? "").trim().toLowerCase().replace(/\s+/g, " ");
}

// Each card's words, normalised once.
const WORDS = new Map(SETTINGS_CARDS.map((card) => [card.id, [card.title, ...card.keywords].map(normalizeQuery)]));

/**
 * The ids of the cards shown: with a query, those whose title or a keyword holds it; without one,
 * every card ("All settings", group "") or those of the chosen group.
 * @param {string} query
 * @param {string} group  a group id, or "" for all
 * @param {Iterable<string>} [present]  the cards this page has; others are never shown
 */
export function shownCards(query, group, present = WORDS.keys()) {
  const have = new Set(present);
  const q = normalizeQuery(query);
  const shown = new Set();
  for (const card of SETTINGS_CARDS) {
    if (!have.has(card.id)) continue;
    const match = q ? WORDS.get(card.id).some((word) => word.includes(q)) : !group || card.group === group;
    if (match) shown.add(card.id);
  }
  return shown;
}
