// One line of the agent's output as an event. Lines that are not an event object become an error
// event holding the raw line, so nothing the agent printed is lost.

import { lineValue } from "../bridge/lineValue.js";

// Read against the trimmed line, which ends in a non-blank: the owner runs to the end. (A lazy owner
// followed by optional blanks would try every place inside each run of blanks again.)
const SESSION_BUSY = /^(?:✗\s*)?Session is open (?:in (.*)|elsewhere)$/;
const TEXT_KINDS = new Set(["text", "turn_done", "error", "ostley_user"]);

function stderrEvent(line) {
  return { type: "error", text: line, source: "stderr" };
}

// Whether the line's first character after JSON's own blanks opens an object. Any other line is no
// event, and is not handed to the JSON reader, whose failure is costly on a page that gets many
// lines of plain output. (A line that is JSON but no object, a list or a number, cannot be the
// session-busy line either.)
function opensObject(text) {
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "{") return true;
    if (c !== " " && c !== "\t" && c !== "\n" && c !== "\r") return false;
  }
  return false;
}

function plainLine(raw) {
  const busy = SESSION_BUSY.exec(raw.trim());
  if (busy) {
    const owner = (busy[1] ?? "").trim() || "another window";
    return { type: "session_busy", owner, text: "This session is already open in " + owner };
  }
  return stderrEvent(raw);
}

// A JSON object read from a line; `raw` gives the line's text for an object that is no event.
function objectEvent(value, raw) {
  if (!value || typeof value !== "object" || Array.isArray(value) || typeof value.type !== "string") return stderrEvent(raw());
  if (TEXT_KINDS.has(value.type) && typeof value.text !== "string") return { ...value, text: "" };
  return value;
}

/** @param {string} line @returns {{type: string, [key: string]: any}} */
export function parseAgentLine(line) {
  const raw = typeof line === "string" ? line : String(line ?? "");
  if (!opensObject(raw)) return plainLine(raw);
  let value;
  try {
    value = JSON.parse(raw);
  } catch {
    return plainLine(raw);
  }
  return objectEvent(value, () => raw);
}

/** The event of a task-output payload's line, which the shell may have read already. */
export function payloadEvent(payload) {
  const value = lineValue(payload);
  return value === undefined ? parseAgentLine(payload.line) : objectEvent(value, () => payload.line);
}
