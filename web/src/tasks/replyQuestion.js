// Whether an agent's reply ends by asking the user something, and whether that is an offer.

const FENCE = /^(```|~~~)/;
const LIST_ITEM = /^(?:\d{1,2}[.)]|[-*•]|\(?[a-d][.)])\s+(\S.*)$/;
const YES_NO = /^(?:should|shall|do|does|did|can|could|would|will|is|are|may|want me to|ok to|okay to)\b/i;

function lastSentence(line) {
  const parts = line.split(/(?<=[.!?])\s+/);
  return parts[parts.length - 1];
}

function isQuestionLine(line) {
  const plain = line.replace(/`[^`]*`/g, "code").replace(/\*\*|__/g, "");
  if (!plain.endsWith("?")) return false;
  const sentence = lastSentence(plain);
  if (/[{}[\]<>=;|]/.test(sentence)) return false;
  return (sentence.match(/[A-Za-z]{2,}/g) ?? []).length >= 2;
}

function lastClause(question) {
  const parts = question.split(/ — | – | - |: |; |, /);
  return parts[parts.length - 1].trim();
}

const cut = (text, max) => (text.length > max ? text.slice(0, max - 1) + "…" : text);

/** @returns {{question: string, options: string[]} | null} */
export function trailingQuestion(reply) {
  const lines = [];
  let fenced = false;
  for (const raw of String(reply ?? "").split("\n")) {
    const line = raw.trim();
    if (FENCE.test(line)) {
      fenced = !fenced;
      continue;
    }
    if (!fenced && line) lines.push(line);
  }
  const last = lines.length - 1;
  if (last < 0) return null;
  let at = -1;
  if (isQuestionLine(lines[last])) at = last;
  else {
    let j = last;
    while (j >= 0 && LIST_ITEM.test(lines[j])) j--;
    if (j >= 0 && last - j >= 2 && isQuestionLine(lines[j])) at = j;
  }
  if (at < 0) return null;
  const question = lastSentence(lines[at]);
  const after = lines.slice(at + 1);
  let options = [];
  if (after.length >= 2) options = after.slice(0, 4).map((l) => cut(LIST_ITEM.exec(l)[1].trim(), 48));
  else if (YES_NO.test(lastClause(question))) options = ["Yes", "No"];
  return { question, options };
}

const DESTRUCTIVE = /\b(?:delet\w*|drop\w*|wip\w*|eras\w*|destroy\w*|truncat\w*|purg\w*|reset\w*|overwrit\w*|force[- ]push\w*|proceed|go ahead|start|begin|implement|prod|production|or)\b/i;
const LEAD = String.raw`^(?:(?:so|and|or|also|then|now|next|if you like|if you'd like),?\s+)?`;
const OFFER = new RegExp(
  LEAD +
    String.raw`(?:want (?:me to|a|an|the|some)\b|want\b.{0,40}\b(?:too|as well)\?|do you (?:also )?want (?:me to|a|an|the|some)\b|do you also want|would you like me to|would you (?:also )?like (?:a|an|the|me|to)\b|would you also like|would it help (?:if i|to|me to)\b|shall i\b|should i (?:also|now|next|go ahead|then)\b|i can also|happy to)`,
  "i",
);

export function isOffer(question) {
  if (DESTRUCTIVE.test(question)) return false;
  return OFFER.test(lastClause(question)) || OFFER.test(question.trim());
}
