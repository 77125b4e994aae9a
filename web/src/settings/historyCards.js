// The session-history settings and the triage items as the cards read them.

export const TRIAGE_LABELS = {
  progressing: ["Moving forward", "ok"],
  succeeded: ["Goal reached", "ok"],
  stuck: ["Blocked — tools or tests keep failing", "warn"],
  looping: ["Going in circles — the same ask keeps repeating", "warn"],
  frustrated: ["Developer is pushing back on the answers", "bad"],
};

const part = (value) => ({ history_enabled: value?.history_enabled === true, full_capture: value?.full_capture === true });

/** A flag counts only when exactly true; a missing part is all false. */
export function readHistorySettings(answer) {
  const a = answer && typeof answer === "object" ? answer : {};
  return { org: part(a.org), user: part(a.user), effective: part(a.effective), can_edit_org: a.can_edit_org === true };
}

/** The settings with one flag changed, and the effective flags worked out from them. */
export function withChange(settings, scope, flag, value) {
  const next = { ...settings, [scope]: { ...settings[scope], [flag]: value } };
  const history = next.org.history_enabled && next.user.history_enabled;
  next.effective = { history_enabled: history, full_capture: history && next.org.full_capture && next.user.full_capture };
  return next;
}

export function triageItems(answer) {
  const items = Array.isArray(answer?.items) ? answer.items : [];
  return items.filter((item) => item && typeof item === "object" && typeof item.id === "string" && item.label in TRIAGE_LABELS);
}

export const TRIAGE_ID = /^[A-Za-z0-9_-]{1,64}$/;

/** "<percent>% · Brask", or "<percent>% · heuristic" with " (low confidence)" when the item says so. */
export function confidenceLine(item) {
  const percent = Math.round((Number(item.confidence) || 0) * 100);
  if (item.source === "brask") return `${percent}% · Brask`;
  return `${percent}% · heuristic` + (item.low_confidence === true ? " (low confidence)" : "");
}
