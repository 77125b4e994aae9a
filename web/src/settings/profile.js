// The explanation profile as the card shows it, and the profile command's arguments.

export const PROFILE_DIMENSIONS = [
  ["ED01", "language", "Language / runtime"],
  ["ED02", "framework", "Framework"],
  ["ED03", "architecture", "Architecture patterns"],
  ["ED04", "domain", "Domain / product"],
  ["ED05", "data", "Data / persistence"],
  ["ED06", "distributed", "Distributed / async"],
  ["ED07", "security", "Security / identity"],
  ["ED08", "testing", "Testing / assurance"],
  ["ED09", "operations", "Operations / observability"],
  ["ED10", "cloud", "Cloud / infrastructure"],
  ["ED11", "frontend", "Frontend / UX"],
  ["ED12", "ai", "AI / model APIs"],
  ["ED13", "repository", "Repository familiarity"],
  ["ED14", "ownership", "Architecture/domain ownership"],
].map(([id, slug, name]) => ({ id, slug, name }));

export const FAMILIARITY_WORDS = ["Unknown", "Familiar", "Developing", "Independent", "Advanced", "Expert"];
export const DETAIL_LEVELS = ["guided", "standard", "compact"];
const SOURCE_WORDS = { self: "you said so", inferred: "from your work" };

export const PROFILE_STEPS = [
  { id: "self_description", word: "self-description", label: "Tell Vemra what you know",
    text: "You set how familiar you are with each topic yourself. Vemra uses it only to choose how much to explain." },
  { id: "inference", word: "inference", label: "Learn from your work in Vemra",
    text: "Vemra adjusts familiarity from verified tasks, review fixes and answers in Vemra, and shows the reason for every change. Turning it off deletes what it learned." },
  { id: "sync", word: "sync", label: "Sync across your devices",
    text: "Stores your profile encrypted on the gateway so it follows you to other devices and the web account page. Only you can read it." },
];

const dimensionIndex = new Map(PROFILE_DIMENSIONS.map((d, i) => [d.id, i]));

/** The steps of a loaded profile, each true only when exactly true. */
export function profileSteps(profile) {
  const steps = profile?.steps ?? {};
  return Object.fromEntries(PROFILE_STEPS.map((s) => [s.id, steps?.[s.id] === true]));
}

export function evidenceLine(evidence, lastAt) {
  const list = Array.isArray(evidence) ? evidence : [];
  if (!list.length) return "no evidence yet";
  const kinds = [...new Set(list.map((e) => String(e?.kind ?? "").replace(/_/g, " ")))];
  let line = `${list.length} item${list.length === 1 ? "" : "s"} (${kinds.join(", ")})`;
  if (typeof lastAt === "string" && lastAt) line += ", last " + lastAt.slice(0, 10);
  return line;
}

/** The table's rows: known dimensions only, in the table's order, then by topic. */
export function profileRows(profile) {
  const dims = profile?.dimensions;
  if (!dims || typeof dims !== "object") return [];
  const rows = [];
  for (const [key, entry] of Object.entries(dims)) {
    const at = key.indexOf(":");
    if (at <= 0) continue;
    const index = dimensionIndex.get(key.slice(0, at));
    if (index === undefined) continue;
    const dim = PROFILE_DIMENSIONS[index];
    const e = entry && typeof entry === "object" ? entry : {};
    const familiarity = Number.isInteger(e.familiarity) && e.familiarity >= 0 && e.familiarity <= 5 ? e.familiarity : 0;
    rows.push({
      key, index, slug: dim.slug, name: dim.name, topic: key.slice(at + 1),
      familiarity, familiarityWord: FAMILIARITY_WORDS[familiarity],
      confidence: typeof e.confidence === "string" && e.confidence ? e.confidence : "none",
      source: SOURCE_WORDS[e.source] ?? "",
      detail: DETAIL_LEVELS.includes(e.detail) ? e.detail : "standard",
      evidence: evidenceLine(e.evidence, e.last_evidence_at),
    });
  }
  return rows.sort((a, b) => a.index - b.index || a.topic.localeCompare(b.topic));
}

/** The arguments of an edit: familiarity 0–5, or a detail level or "default". */
export function profileEditArgs(key, change) {
  const at = key.indexOf(":");
  const dim = at > 0 ? PROFILE_DIMENSIONS[dimensionIndex.get(key.slice(0, at))] : undefined;
  if (!dim) throw new Error("unknown dimension: " + key);
  const topic = key.slice(at + 1);
  if ("familiarity" in change) {
    const level = change.familiarity;
    if (!Number.isInteger(level) || level < 0 || level > 5) throw new Error("familiarity is 0-5");
    return ["edit", dim.slug, topic, "--familiarity", String(level)];
  }
  if (change.detail !== "default" && !DETAIL_LEVELS.includes(change.detail)) throw new Error("detail is guided, standard or compact");
  return ["edit", dim.slug, topic, "--detail", change.detail];
}

export function resetArgs(key) {
  const at = key.indexOf(":");
  const dim = at > 0 ? PROFILE_DIMENSIONS[dimensionIndex.get(key.slice(0, at))] : undefined;
  if (!dim) throw new Error("unknown dimension: " + key);
  return ["reset", dim.slug, key.slice(at + 1)];
}

/** The message of a failed command: its err, else its out, without a leading "profile:". */
export function profileFailure(result) {
  const text = String(result?.err || result?.out || "");
  return text.replace(/^\s*profile:\s*/, "").trim();
}

export const LANGUAGE_CODE = /^[a-z]{2,3}(-[A-Za-z0-9]{2,8})?$/;

export const REPLY_LANGUAGES = [
  ["en", "English"], ["de", "Deutsch"], ["fr", "Français"], ["es", "Español"], ["it", "Italiano"], ["pt", "Português"],
  ["nl", "Nederlands"], ["pl", "Polski"], ["tr", "Türkçe"], ["ar", "العربية"], ["ur", "اردو"], ["hi", "हिन्दी"],
  ["zh", "中文"], ["ja", "日本語"], ["ko", "한국어"],
];

/** The stored voice of the account's preferences: style `ste` or `raw`, a valid language or `en`. */
export function storedVoice(prefs) {
  const voice = prefs?.agent?.voice ?? {};
  return {
    style: voice.style === "ste" ? "ste" : "raw",
    language: typeof voice.language === "string" && LANGUAGE_CODE.test(voice.language) ? voice.language : "en",
  };
}
