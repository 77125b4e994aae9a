import { describe, expect, it } from "vitest";
import { reduceWork } from "./work.js";
import { isSpecPath } from "./workSpecs.js";

const fold = (...events) => events.reduce((work, event, i) => reduceWork(work, event, { now: 1000 + i, seq: i }), null);

describe("the spec documents a task writes", () => {
  it.each([
    ["docs/plan.md", true], ["SPEC.md", true], ["notes/product-requirements.mdx", true], ["a\\specs\\auth.md", true],
    ["_project_specs/overview.markdown", true], ["plans/q3.md", true], ["docs/planning.md", false], ["spec.txt", false],
    ["README.md", false], ["src/design.js", false], ["docs/my_design.md", true],
  ])("%s is one: %s", (path, spec) => {
    expect(isSpecPath(path)).toBe(spec);
  });

  it("streams a write's text, takes the written file's text at the call, and reads the check boxes as to-dos", () => {
    const work = fold(
      { type: "tool_progress", id: "w1", name: "write_file", path: "docs/plan.md", chunk: "# Plan\n- [ ] a" },
      { type: "tool_progress", id: "w1", name: "write_file", path: "docs/plan.md", chunk: "dd login\n" },
    );
    expect(work.specs).toEqual([{ path: "docs/plan.md", text: "# Plan\n- [ ] add login\n", writing: true, toolId: "w1", fromDisk: false }]);
    const done = reduceWork(work, { type: "tool", id: "w1", name: "write_file", input: { path: "docs/plan.md", content: "# Plan\n- [ ] add login\n  * [x] sketch it\n" } });
    expect(done.specs[0]).toEqual({ path: "docs/plan.md", text: "# Plan\n- [ ] add login\n  * [x] sketch it\n", writing: false, toolId: "w1", fromDisk: false });
    expect(done.todos).toEqual([{ content: "add login", status: "pending" }, { content: "sketch it", status: "done" }]);
    expect(done.todoSource).toBe("spec");
  });

  it("marks a spec whose text was not streamed to be read from disk, and keeps the agent's own to-dos", () => {
    const work = fold(
      { type: "tool", id: "t", name: "update_todos", input: { todos: [{ content: "mine", status: "pending" }] } },
      { type: "tool", id: "w", name: "write_file", input: { path: "SPEC.md", content: "x".repeat(60000) } },
      { type: "tool_progress", id: "e", name: "str_replace", path: "specs/api.md" },
      { type: "turn_done" },
    );
    expect(work.specs.map((s) => [s.path, s.writing, s.fromDisk])).toEqual([["SPEC.md", false, true], ["specs/api.md", false, true]]);
    expect(work.todos).toEqual([{ content: "mine", status: "pending" }]);
    expect(work.todoSource).toBe("agent");
  });
});
