// The checks a task's workspace has: the built-in gates, the organisation's gates from its policy,
// and the project's own `.nestrel/gates.json`, merged; then which of them apply to this project.

export const BUILTIN_GATES = Object.freeze([
  { id: "tests", label: "Tests", kind: "tests", enabled: true, blocking: true, appliesTo: "always" },
  { id: "web-smoke", label: "Frontend smoke (mount / first paint)", kind: "web-smoke", enabled: true, blocking: true, appliesTo: "web" },
  { id: "functional", label: "Functional", kind: "command", enabled: true, blocking: false, appliesTo: "always" },
  { id: "visual", label: "Visual", kind: "visual", enabled: true, blocking: false, appliesTo: "web" },
]);
const BUILTIN_IDS = new Set(BUILTIN_GATES.map((g) => g.id));
const KINDS = new Set(["tests", "command", "web-smoke", "visual"]);

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

function parse(text) {
  if (typeof text !== "string" || !text.trim()) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** The entries of the project's gates file; none for blank, unreadable or shapeless text. */
export function gateFileEntries(text) {
  const file = parse(text);
  return isObject(file) && Array.isArray(file.gates) ? file.gates.filter(isObject) : [];
}

/** The organisation's gates from the policy text; none unless it reads with `ok`, `roots` and `packs`. */
export function orgGates(text) {
  const answer = parse(text);
  const policy = isObject(answer) && "ok" in answer && isObject(answer.policy) ? answer.policy : null;
  if (!policy || !isObject(policy.roots) || !isObject(policy.packs)) return [];
  const gates = [];
  for (const [root, packIds] of Object.entries(policy.roots)) {
    for (const packId of Array.isArray(packIds) ? packIds : []) {
      const pack = policy.packs[packId];
      if (!isObject(pack)) continue;
      const title = typeof pack.title === "string" && pack.title ? pack.title : packId;
      for (const gate of Array.isArray(pack.gates) ? pack.gates : []) {
        const argv = isObject(gate) && Array.isArray(gate.argv) ? gate.argv : [];
        if (typeof gate?.id !== "string" || !argv.length || !argv.every((a) => typeof a === "string")) continue;
        gates.push({
          id: `pgov:${root}:${packId}:${gate.id}`,
          label: `${title} · ${gate.id}` + (root === "." ? "" : ` [${root}]`) + " (org)",
          kind: "command", command: argv.join(" "), argv, cwd: root,
          enabled: true, blocking: gate.required === true, appliesTo: "always", locked: true,
        });
      }
    }
  }
  return gates;
}

// A gates-file entry laid over a gate: only fields of the right type count, and the id stays.
function overlay(gate, entry) {
  const next = { ...gate };
  if (typeof entry.label === "string" && entry.label.trim()) next.label = entry.label;
  if (KINDS.has(entry.kind)) next.kind = entry.kind;
  if (typeof entry.command === "string") next.command = entry.command;
  if (typeof entry.enabled === "boolean") next.enabled = entry.enabled;
  if (typeof entry.blocking === "boolean") next.blocking = entry.blocking;
  if (entry.appliesTo === "always" || entry.appliesTo === "web") next.appliesTo = entry.appliesTo;
  return next;
}

/** Every gate, built-in and organisation ones first, with the project file's entries applied. */
export function mergeGates(entries, org) {
  const gates = [...BUILTIN_GATES, ...org].map((g) => ({ ...g }));
  for (const entry of entries) {
    if (typeof entry.id !== "string" || !entry.id) continue;
    const at = gates.findIndex((g) => g.id === entry.id);
    if (at >= 0) gates[at] = overlay(gates[at], entry);
    else if (KINDS.has(entry.kind)) {
      gates.push(overlay({ id: entry.id, label: entry.id, kind: entry.kind, enabled: true, blocking: false, appliesTo: "always" }, entry));
    }
  }
  // The project file cannot switch off or change what the organisation requires.
  for (const gate of org) {
    const at = gates.findIndex((g) => g.id === gate.id);
    gates[at] = { ...gate, enabled: true, locked: true };
  }
  return gates;
}

const active = (gates, web) => gates.filter((g) => g.enabled && (g.appliesTo === "always" || (web && g.appliesTo === "web")));

/**
 * The two lists of active gates: `detected`, with a web app only when a URL was detected, and
 * `web`, as if the project had one.
 */
export function gateLists(fileText, policyText, detectedUrl) {
  const all = mergeGates(gateFileEntries(fileText), orgGates(policyText));
  return { detected: active(all, Boolean(detectedUrl)), web: active(all, true) };
}

/** Whether a gate is one of the team's own (the project's or the organisation's), not built in. */
export const isTeamGate = (gate) => !BUILTIN_IDS.has(gate.id) && gate.kind === "command";

/** The functional command: the typed one, else the gate's own, else the agent's latest functional run. */
export function functionalCommand(typed, gate, work) {
  if (typed?.trim()) return typed.trim();
  if (gate?.command?.trim()) return gate.command.trim();
  const runs = Array.isArray(work?.tests) ? work.tests.filter((t) => t.kind === "functional" && t.cmd) : [];
  return runs.length ? runs[runs.length - 1].cmd : "";
}

/** The checks that apply, in the order they run: tests, smoke, functional, visual, then the team's. */
export function applicableChecks(gates, { url, functional }) {
  const has = (id) => gates.find((g) => g.id === id);
  const out = [];
  if (has("tests")) out.push({ id: "tests", gate: has("tests") });
  if (has("web-smoke") && url) out.push({ id: "web-smoke", gate: has("web-smoke") });
  if (has("functional") && functional) out.push({ id: "functional", gate: has("functional") });
  if (has("visual") && url) out.push({ id: "visual", gate: has("visual") });
  for (const gate of gates) {
    if (isTeamGate(gate) && (gate.command?.trim() || gate.argv?.length)) out.push({ id: gate.id, gate, team: true });
  }
  return out;
}
