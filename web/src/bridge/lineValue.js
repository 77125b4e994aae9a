// The shell may hand over the line of an event's payload (one line of an agent's output) already
// read, when it is a JSON object: the batch it comes in is read anyway, and reading the line's text
// a second time is the largest part of what the task reducer does under a busy agent. The payload
// then gets its `line` text only when something asks for it, and `lineValue` gives the value itself.

const LINE_VALUE = Symbol("line value");

/** Gives the payload the line the shell read, as its value and, when asked for, as text. */
export function keepLineValue(payload, value) {
  let text;
  Object.defineProperty(payload, "line", { enumerable: true, configurable: true, get: () => (text ??= JSON.stringify(value)) });
  Object.defineProperty(payload, LINE_VALUE, { value });
}

/** The payload's line as the shell read it, or undefined when it came as text. */
export function lineValue(payload) {
  return payload && typeof payload === "object" ? payload[LINE_VALUE] : undefined;
}
