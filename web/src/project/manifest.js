// The project's architecture manifest as the maker's tooling prints it: the groups and rows the
// cards show, the tool's answers read into words, and the admin approvals a field waits for.

export const GROUPS = [
  ["design", "Design (UI)", "What Vemra observes in the repo, reads from the approved spec, or assumes."],
  ["app", "App profile", "What Vemra suggests about the app from its routes, auth and dependencies: public and signed-in surfaces, acquisition, criticality, AI usage, distribution, content kind."],
  ["architecture", "Architecture", "What Vemra suggests about the architecture from the code graph and ADRs: component boundaries, data owners, layers and cross-cutting concepts. Drift checks read only the values you confirm."],
  ["sdlc", "SDLC", "What Vemra observes or suggests for this project: tier, scope, evidence and policy. Some changes need admin approval."],
].map(([key, title, lede]) => ({ key, title, lede: lede + " The agent works within these. Nothing here blocks work; confirming makes a value your decision." }));

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

export function groupOf(field) {
  const prefix = field.split(".")[0];
  return prefix === "design" || prefix === "app" || prefix === "architecture" ? prefix : "sdlc";
}

/** The manifest in `out` of a successful show, or null. */
export function parseManifest(run) {
  if (!run || run.code !== 0) return null;
  let parsed;
  try {
    parsed = JSON.parse(String(run.out ?? ""));
  } catch {
    return null;
  }
  if (!isObject(parsed) || !isObject(parsed.fields)) return null;
  return {
    origin: parsed.origin,
    digest: typeof parsed.digest === "string" ? parsed.digest : "",
    personOnly: Array.isArray(parsed.person_only) ? parsed.person_only.map(String) : [],
    fields: parsed.fields,
  };
}

const TOOL_PREFIX = /^nestrelctl assurance manifest(?: confirm)?: /;

function firstLine(text) {
  return String(text ?? "").split("\n").map((line) => line.trim()).find(Boolean) ?? "";
}

/** The tool's first line in `text`, without the tool's own name in front. */
export const cleanLine = (text) => firstLine(text).replace(TOOL_PREFIX, "");

export const NOT_A_MANIFEST = "the tool's answer is not a manifest";

/** Why a run gave no manifest, in words. */
export function failureText(run) {
  // A run that succeeded but printed something else: its output is no sentence for the user.
  if (run?.code === 0) return NOT_A_MANIFEST;
  const err = String(run?.err ?? "");
  const text = cleanLine(err.trim() ? err : run?.out);
  if (text) return text;
  return "the agent exited " + (typeof run?.code === "number" ? String(run.code) : "without an answer");
}

const PROPOSAL_LINE = /^(\S+)\s+confirm\s+(\S+)\s+(\d+)\/(\d+) approvals/;

/** The fields waiting for admin approval in the proposals list, by field. */
export function parseProposals(out) {
  const pending = {};
  for (const raw of String(out ?? "").split("\n")) {
    const match = PROPOSAL_LINE.exec(raw.trim());
    if (match) pending[match[2]] = { proposal: match[1], approvals: Number(match[3]), needed: Number(match[4]) };
  }
  return pending;
}

/** The approval a successful confirm says the field now waits for, or null. */
export function confirmPending(out) {
  const text = String(out ?? "");
  const admins = /needs (\d+) admin approvals? \[[^\]]*\]: proposal (\S+)/.exec(text);
  if (admins) return { proposal: admins[2], needed: Number(admins[1]) };
  for (const line of text.split("\n")) {
    const browser = /^(\S+): approve it in the browser/.exec(line.trim());
    if (browser) return { proposal: browser[1], needed: 1, browser: true };
  }
  return null;
}

/** A confirm's answer as the card shows it: {ok, text, field}. */
export function confirmAnswer(run, field) {
  const ok = run?.code === 0;
  const err = String(run?.err ?? "");
  return { ok, field, text: ok ? cleanLine(run?.out) : cleanLine(err.trim() ? err : run?.out) };
}

const item = (value) => (typeof value === "string" ? value : JSON.stringify(value));

/** A field's value as one line of text. */
export function valueText(field, value) {
  if (field === "architecture.layers" && Array.isArray(value)) {
    return value
      .map((layer) => {
        const parts = Array.isArray(layer?.components) ? layer.components.map(item).join(", ") : "";
        return `${layer?.name ?? ""} [${parts}]`;
      })
      .join(" > ");
  }
  if (field === "architecture.boundaries" && isObject(value)) {
    return Object.entries(value)
      .map(([key, entry]) => {
        const allowed = Array.isArray(entry?.allowed) && entry.allowed.length ? entry.allowed.map(item).join(", ") : "nothing";
        return `${key} -> ${allowed}`;
      })
      .join("; ");
  }
  if (Array.isArray(value)) return value.map(item).join(", ");
  if (isObject(value)) {
    return Object.entries(value)
      .map(([key, entry]) => `${key} ${Array.isArray(entry) ? entry.map(item).join(", ") : item(entry)}`)
      .join("; ");
  }
  return item(value);
}

function statusText(entry) {
  if (entry.status === "confirmed") return entry.confirmed_by ? "confirmed by " + entry.confirmed_by : "confirmed";
  const source = String(entry.source ?? "");
  if (source.startsWith("assumption")) return "assumption";
  if (source.startsWith("spec")) return "from the spec";
  return String(entry.status ?? "");
}

/** The rows of each group, in the groups' order; groups without rows are left out. */
export function manifestGroups(manifest, pending = {}) {
  if (!manifest) return [];
  const rows = new Map(GROUPS.map((g) => [g.key, []]));
  for (const [field, raw] of Object.entries(manifest.fields)) {
    const entry = isObject(raw) ? raw : {};
    const group = groupOf(field);
    const confirmed = entry.status === "confirmed";
    const waiting = !confirmed && pending[field] ? pending[field] : null;
    rows.get(group).push({
      field,
      value: valueText(field, entry.value),
      status: statusText(entry),
      source: String(entry.source ?? ""),
      confirmed,
      pending: waiting,
      personOnly: manifest.personOnly.includes(field) && !confirmed,
      unknown: (group === "app" || group === "architecture") && !confirmed && entry.value === "unknown",
    });
  }
  return GROUPS.filter((g) => rows.get(g.key).length).map((g) => ({ ...g, rows: rows.get(g.key) }));
}

/** The summary's counts of a group's rows. */
export function countsText(rows) {
  const pending = rows.filter((r) => !r.confirmed && r.pending).length;
  const open = rows.filter((r) => !r.confirmed && !r.personOnly && !r.unknown && !r.pending).length;
  const person = rows.filter((r) => r.personOnly).length;
  const unknown = rows.filter((r) => r.unknown && !r.pending).length;
  let text = open > 0 ? `${open} to confirm` : pending > 0 ? "none to confirm" : "all confirmed";
  if (pending > 0) text += ` · ${pending} pending`;
  if (person > 0) text += ` · ${person} only you can confirm`;
  if (unknown > 0) text += ` · ${unknown} unknown`;
  return text;
}

/** What a pending row says it waits for. */
export function waitingText(wait) {
  if (wait.browser) return "waiting for admin approval in the browser · proposal " + wait.proposal;
  const word = wait.needed === 1 ? "admin approval" : "admin approvals";
  if (typeof wait.approvals === "number") return `waiting: ${wait.approvals} of ${wait.needed} ${word} · proposal ${wait.proposal}`;
  return `waiting for ${wait.needed} ${word} · proposal ${wait.proposal}`;
}

export const rowState = (row) => (row.confirmed ? "confirmed" : row.pending ? "pending" : "open");
