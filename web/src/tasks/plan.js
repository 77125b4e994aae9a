// The agent's plan record as the page reads it: its check, its upgrade to the current version, and
// the progress numbers the task page draws (the same numbers the agent's `progress` events carry).

export const DEFAULT_PHASES = Object.freeze([
  { id: "understand", title: "Understand" },
  { id: "spec", title: "Spec" },
  { id: "plan", title: "Plan" },
  { id: "build", title: "Build" },
  { id: "verify", title: "Verify" },
  { id: "ship", title: "Ship" },
]);

/** A head subject no evidence carries: every gated, done item with evidence needs re-verifying. */
export const REOPENED_HEAD = "ostley:reopened";
const UNREADABLE = "Plan could not be read";
const STATUSES = new Set(["pending", "in_progress", "done", "blocked", "descoped"]);
const ID_FORM = /^[a-z0-9-]{1,64}$/;
const LIST_MAX = 100;
const TEXT_MAX = 500;

const isText = (v) => typeof v === "string";
const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const isCount = (v) => Number.isInteger(v) && v >= 0;
const textList = (v) => Array.isArray(v) && v.length <= LIST_MAX && v.every((t) => isText(t) && t.length <= TEXT_MAX);
const given = (v) => v !== undefined && v !== null;

function shapeOk(plan) {
  if (!isObject(plan) || typeof plan.version !== "number" || !isText(plan.id) || !isText(plan.title)) return false;
  if (!Array.isArray(plan.phases) || !plan.phases.every((p) => isObject(p) && isText(p.id) && isText(p.title))) return false;
  if (!Array.isArray(plan.items)) return false;
  return plan.items.every((i) => isObject(i) && isText(i.id) && isText(i.title) && isText(i.phase) && STATUSES.has(i.status)
    && Array.isArray(i.evidence) && i.evidence.every((e) => isObject(e) && isText(e.subject))
    && (i.gate === undefined || isText(i.gate)));
}

function revisionsOf(plan) {
  const list = plan.revisions;
  return Array.isArray(list) && list.every((r) => isObject(r) && Array.isArray(r.added)) ? list : [];
}

/** Whether the dependencies form no cycle: removing, again and again, every item whose dependencies are all gone removes them all. */
function acyclic(items) {
  const left = new Map(items.map((i) => [i.id, new Set(i.depends_on ?? [])]));
  for (;;) {
    const free = [...left].filter(([, deps]) => [...deps].every((d) => !left.has(d))).map(([id]) => id);
    if (!free.length) return left.size === 0;
    for (const id of free) left.delete(id);
  }
}

function versionTwoOk(plan) {
  const milestones = plan.milestones ?? [];
  if (!Array.isArray(milestones) || milestones.length > LIST_MAX) return false;
  const ids = new Set();
  for (const m of milestones) {
    if (!isObject(m) || !isText(m.id) || !ID_FORM.test(m.id) || ids.has(m.id)) return false;
    if (!isText(m.title) || !m.title.trim() || !textList(m.exit_criteria)) return false;
    ids.add(m.id);
  }
  const itemIds = new Set(plan.items.map((i) => i.id));
  for (const item of plan.items) {
    if (given(item.milestone) ? !ids.has(item.milestone) : ids.size > 0) return false;
    if (given(item.lane) && !(isText(item.lane) && ID_FORM.test(item.lane))) return false;
    for (const key of ["depends_on", "files_owned", "acceptance", "test_cases"]) {
      if (given(item[key]) && !textList(item[key])) return false;
    }
    if ((item.depends_on ?? []).some((d) => !itemIds.has(d))) return false;
  }
  const fw = plan.framework;
  if (given(fw) && !(isObject(fw) && isText(fw.id) && ID_FORM.test(fw.id) && isText(fw.version) && isText(fw.reason) && typeof fw.assumed === "boolean")) return false;
  return acyclic(plan.items);
}

/** The plan in its current version, or null when it is not a plan this page can read. */
export function checkPlan(value) {
  if (!shapeOk(value)) return null;
  const plan = { ...value, revisions: revisionsOf(value) };
  if (plan.version === 1) {
    return { ...plan, version: 2, milestones: [], items: plan.items.map((i) => ({ ...i, depends_on: [] })) };
  }
  if (plan.version !== 2 || !versionTwoOk(plan)) return null;
  return { ...plan, milestones: plan.milestones ?? [] };
}

function itemFacts(item, head) {
  const evidence = item.evidence ?? [];
  const gated = isText(item.gate) && item.gate !== "";
  const stale = Boolean(head) && gated && item.status === "done" && evidence.length > 0 && !evidence.some((e) => e.subject === head);
  const verified = item.status === "done" && (!gated || (evidence.length > 0 && !stale));
  const confirmed = verified && gated && evidence.some((e) => e.kind === "vemra" && (!head || e.subject === head));
  return { stale, verified, counted: verified || stale, confirmed, state: item.status === "done" ? (verified ? "done" : "claimed") : item.status };
}

function groupStates(groups, items, key) {
  let activeSeen = false;
  return groups.map((g) => {
    const own = items.filter((i) => i.item[key] === g.id);
    const done = own.filter((i) => i.facts.counted).length;
    let state = own.length === 0 ? "empty" : done === own.length ? "done" : "waiting";
    if (state === "waiting" && !activeSeen) {
      state = "active";
      activeSeen = true;
    }
    return { id: g.id, title: g.title, done, total: own.length, state };
  });
}

/** The progress numbers of a checked plan, with `head` the commit subject evidence must name. */
export function planProgress(plan, head) {
  const all = plan.items.map((item) => ({ item, facts: itemFacts(item, head) }));
  const counted = all.filter((i) => i.item.status !== "descoped");
  const done = counted.filter((i) => i.facts.counted).length;
  const total = counted.length;
  const phases = groupStates(plan.phases, counted, "phase");
  const active = phases.find((p) => p.state === "active");
  const count = (test) => counted.filter(test).length;
  const out = {
    plan_id: plan.id, title: plan.title, version: plan.version,
    pct: total ? Math.floor((done * 100) / total) : 0, done, total, left: total - done,
    phase: active?.id ?? null, phase_title: active?.title ?? null, phases,
    claimed: count((i) => i.facts.state === "claimed" && !i.facts.stale),
    stale: count((i) => i.facts.stale),
  };
  const confirmed = count((i) => i.facts.confirmed);
  if (confirmed) out.confirmed = confirmed;
  out.descoped = all.length - counted.length;
  const blocked = count((i) => i.item.status === "blocked");
  if (blocked) out.blocked = blocked;
  out.grew = (plan.revisions ?? []).reduce((sum, r) => sum + r.added.length, 0);
  out.items = all.map(({ item, facts }) => {
    const row = { id: item.id, title: item.title, phase: item.phase, state: facts.state };
    if (item.gate) row.gate = item.gate;
    if (facts.stale) row.stale = true;
    if (facts.confirmed) row.confirmed = true;
    for (const key of ["reason", "milestone", "lane"]) if (isText(item[key]) && item[key]) row[key] = item[key];
    return row;
  });
  if (plan.milestones?.length) out.milestones = groupStates(plan.milestones, counted, "milestone");
  return out;
}

const groupOk = (g) => isObject(g) && isText(g.id) && isText(g.title) && isText(g.state) && Number.isInteger(g.done) && Number.isInteger(g.total);

/** Whether a value has the shape of plan progress (the agent's `progress` event less its type). */
export function isProgress(value) {
  if (!isObject(value)) return false;
  const { pct, done, total, left } = value;
  if (![pct, done, total, left].every(isCount) || pct > 100 || done > total || left !== total - done) return false;
  if (!Array.isArray(value.phases) || !value.phases.every(groupOk)) return false;
  if (given(value.milestones) && !(Array.isArray(value.milestones) && value.milestones.every(groupOk))) return false;
  return Array.isArray(value.items) && value.items.every((i) => isObject(i) && isText(i.id) && isText(i.title) && isText(i.phase) && isText(i.state));
}

function placeholder(label) {
  const name = String(label ?? "").split(/[\\/]/).pop() ?? "";
  const id = name.endsWith(".json") ? name.slice(0, -".json".length) : name;
  const plan = {
    version: 2, id: id || "unreadable", title: UNREADABLE, phases: DEFAULT_PHASES.map((p) => ({ ...p })), milestones: [], revisions: [],
    items: [{ id: "P-001", title: "The change is made", phase: "build", status: "pending", evidence: [] }],
  };
  return { ...planProgress(plan, REOPENED_HEAD), unreadable: { file: String(label ?? ""), message: UNREADABLE } };
}

/**
 * The progress of a saved plan file's text, or null without one. A plan reopened later has no
 * evidence for the code as it is now, so its proved items count as needing re-verification.
 * @param {string | null | undefined} text  @param {string} label  the file, for the unreadable note
 */
export function readPlan(text, label) {
  if (text === null || text === undefined || text === "") return null;
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return placeholder(label);
  }
  const plan = checkPlan(value);
  if (!plan) return placeholder(label);
  const progress = planProgress(plan, REOPENED_HEAD);
  return isProgress(progress) && progress.total > 0 ? progress : null;
}

const positive = (value) => (typeof value === "number" && value > 0 ? value : 0);

/** One line for a plan progress: where it stands, how much is done and what is left to prove. */
export function progressLabel(progress) {
  const blocked = positive(progress.blocked);
  const stale = positive(progress.stale);
  const head = progress.phase_title || (stale ? "Re-verify" : "Done");
  let text = `${head} · ${progress.done} of ${progress.total} · ${progress.pct}%`;
  const open = progress.left - blocked;
  if (open > 0) text += ` · ${open} left`;
  if (blocked) text += ` · ${blocked} not verified`;
  if (stale) text += ` · ${stale} to re-verify`;
  return text;
}

