import { describe, expect, it } from "vitest";
import { parseTestOutput, textLines } from "./testRuns.js";
import { MASK } from "./redact.js";
import { activityLine, reduceWork } from "./work.js";

const run = (events) => events.reduce((w, [e, seq]) => reduceWork(w, e, { now: 1, seq }), undefined);
const bash = (id, command) => ({ type: "tool", id, name: "bash", input: { command } });
const result = (id, ok, tail = "") => ({ type: "tool_result", id, ok, tail });

describe("the work tracker", () => {
  it("keeps the size of a large write but not its text, and cannot edit what it does not know", () => {
    const big = "x".repeat(60000);
    const work = run([
      [{ type: "tool", id: "a", name: "write_file", input: { path: "big.txt", content: big } }],
      [{ type: "tool", id: "b", name: "str_replace", input: { path: "big.txt", old_str: "x", new_str: "y" } }],
    ]);
    expect(work.files[0].content).toBeUndefined();
    expect(run([[{ type: "tool", id: "a", name: "write_file", input: { path: "big.txt", content: big } }]]).files[0].bytes).toBe(60000);
  });

  it("keeps the text of only the last 40 text files, counting other files apart", () => {
    const writes = [];
    for (let i = 0; i < 41; i++) writes.push([{ type: "tool", id: "t" + i, name: "write_file", input: { path: `doc${i}.md`, content: "t" } }]);
    writes.push([{ type: "tool", id: "c", name: "write_file", input: { path: "a.js", content: "c" } }]);
    const files = run(writes).files;
    expect(files[0].content).toBeUndefined();
    expect(files[1].content).toBe("t");
    expect(files.at(-1).content).toBe("c");
  });

  it.each([
    ["rm -rf build dist", ["build", "dist"]],
    ["rm -f *.log", []],
    ["rm a; rm b", []],
  ])("records the deletions of %s", (command, paths) => {
    expect(run([[bash("r", command)]]).files.map((f) => f.path)).toEqual(paths);
  });

  it.each([
    ["git status && npm test", 1, 1],
    ["ls | grep x", 0, 0],
  ])("counts %s as %i changing call and %i test run", (command, mutations, tests) => {
    const work = run([[bash("b", command)]]);
    expect(work.mutations).toBe(mutations);
    expect(work.tests).toHaveLength(tests);
    if (tests) expect(work.tests[0].kind).toBe("unit");
  });

  it("marks a failed write done when a changing command naming it succeeds, not a read-only one", () => {
    const failed = [[{ type: "tool", id: "w", name: "write_file", input: { path: "src/a.js", content: "x" } }], [result("w", false)]];
    expect(run([...failed, [bash("c", "cat src/a.js")], [result("c", true)]]).files[0].status).toBe("failed");
    expect(run([...failed, [bash("c", "cp tmp a.js")], [result("c", true)]]).files[0].status).toBe("done");
  });

  it("fails a file still being written when the turn ends", () => {
    const work = run([[{ type: "tool_progress", id: "p", name: "write_file", path: "a.js", bytes: 3 }], [{ type: "turn_done" }]]);
    expect(work.files[0].status).toBe("failed");
  });

  it("advances the change revision past the line numbers", () => {
    const work = run([[bash("m", "touch a"), 10], [result("m", true), 11], [{ type: "turn_done" }, 12]]);
    expect(work.changeRev).toBe(13);
  });

  it.each([
    ["a TAP summary", "ok 1 - a\n# pass 3\n# fail 1\n# todo 2\n", { passed: 3, failed: 1, skipped: 2 }],
    ["a TAP summary on the first line, with CRLF", "# pass 4\r\nok 1 - x\r\n", { passed: 4, failed: 0, skipped: 0 }],
    ["cargo's result lines, summed", "running 2 tests\ntest result: ok. 2 passed; 0 failed; 1 ignored\n\ntest result: FAILED. 1 passed; 2 failed; 0 ignored\n",
      { passed: 3, failed: 2, skipped: 1 }],
    ["a count line when there is no summary", "x # not a summary\n  5 passed, 1 failed\n", { passed: 5, failed: 1, skipped: 0 }],
  ])("reads the counts of %s", (_, output, counts) => {
    expect(parseTestOutput(output)).toMatchObject(counts);
  });

  it("reads the cases of the usual runners, and a count line", () => {
    const output = [
      "tests/a.py::test_x PASSED", "  tests/b.py::t PASSED", "x::y  FAILED [50%]", "not::here", "Ok 1 - loud # skip",
      "ok 2 - fine", "not ok 3 - bad", "  ✓ 2 adds (5 ms)", "  × breaks", "  ↓ later [skipped]", "Tests  3 passed | 1 failed",
    ].join("\n");
    expect(parseTestOutput(output)).toEqual({
      passed: 3, failed: 1, skipped: 0,
      cases: [
        { name: "tests/a.py::test_x", status: "pass" }, { name: "x::y", status: "fail" }, { name: "loud", status: "skip" },
        { name: "fine", status: "pass" }, { name: "bad", status: "fail" }, { name: "adds", status: "pass" },
        { name: "breaks", status: "fail" }, { name: "later", status: "skip" },
      ],
    });
  });

  it.each([
    ["no returns", "a\nb\n"],
    ["Windows lines", "✓ one (3ms)\r\n✓ two\r\n1 passed\r\n"],
    ["a return left at the end", "a\r\nb\r"],
    ["returns that end no line", "a\rb\r\r\nc"],
    ["an empty text", ""],
    ["only line ends", "\r\n\n\r\n"],
  ])("splits an output into the lines a runner wrote: %s", (_, text) => {
    expect(textLines(text)).toEqual(text.split(/\r?\n/));
  });

  it("reads long lines full of :: or of digits at once", () => {
    const start = performance.now();
    expect(parseTestOutput("a::".repeat(40000) + "\n1 passed").cases).toEqual([]);
    expect(parseTestOutput("7".repeat(100000) + " x\nx12 passed, 3 failed")).toMatchObject({ passed: 12, failed: 3 });
    expect(performance.now() - start).toBeLessThan(1000);
  });

  it("keeps a test run's output masked and cut, as the conversation does", () => {
    const tail = "x".repeat(5000) + "\nexport API_TOKEN=abc123\n1 passed";
    const work = run([[bash("t", "npm test")], [result("t", true, tail)]]);
    expect(work.tests[0]).toMatchObject({ status: "pass", passed: 1 });
    expect(work.tests[0].tail).toHaveLength(4001);
    expect(work.tests[0].tail.endsWith(`API_TOKEN=${MASK}\n1 passed`)).toBe(true);
  });

  it.each([
    ["the last line with text", "a\nb\n\n  \n", "b"],
    ["nothing streamed", "", ""],
    ["blanks around it", "  x  ", "x"],
    ["a long line, cut", "first\n" + "z".repeat(200), "z".repeat(110) + "…"],
  ])("shows what the agent is writing in the live row: %s", (_, streaming, detail) => {
    expect(activityLine({ streaming, work: { activity: null } }).detail).toBe(detail);
  });
});
