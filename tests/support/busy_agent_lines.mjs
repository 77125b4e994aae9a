// The lines of a busy agent, one pattern every six lines: some text, a test run with its long
// output, a file write and its result, then a context report or, every 240 lines, the turn's end.
// The stand-in agent's flood and the page's reducer bench both speak it.

/** A test runner's output of about 11 KB. */
export const TEST_TAIL = ("PASS src/module.test.js\n  ✓ works (3ms)\n" + "x".repeat(120) + "\n").repeat(70);

/**
 * Line `n` of the pattern, as the agent's JSON event object. `tail` is the test run's output;
 * `sixth(n)` may stand in for the context report (a line of standard error, say). Given `at` (the
 * wall-clock milliseconds the line is written at), the text says it, so that a bench can read from
 * the page when it drew the line: "step 12, written at 1765972800000.125".
 */
export function busyAgentLine(n, { tail = TEST_TAIL, sixth, at } = {}) {
  const id = "c" + Math.floor(n / 6);
  switch (n % 6) {
    case 0: return { type: "text", text: "Looking at the next part of the code base, step " + n + (at === undefined ? "" : ", written at " + at.toFixed(3)) + ". " };
    case 1: return { type: "tool", id, name: "bash", input: { command: "npm test -- src/mod" + (n % 50), description: "Run the tests" } };
    case 2: return { type: "tool_result", id, name: "bash", ok: true, tail, ms: 1200 };
    case 3: return { type: "tool", id: id + "w", name: "write_file", input: { path: "src/file" + (n % 200) + ".js", content: "export const v = " + n + ";\n".repeat(40) } };
    case 4: return { type: "tool_result", id: id + "w", name: "write_file", ok: true, tail: "ok" };
    default:
      if (n % 240 === 5) return { type: "turn_done", complete: true, text: "", usage: { costUsd: 0.001 } };
      return sixth?.(n) ?? { type: "context", pct: 40, window: 200000 };
  }
}
