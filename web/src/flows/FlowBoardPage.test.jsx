// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { commandRoad, findButton, inShell, pageForEachTest, settle } from "../testing/kit.jsx";
import { FlowBoardPage, flowWaves } from "./FlowBoardPage.jsx";

const page = pageForEachTest();
const progress = {
  pct: 50, done: 1, total: 2, left: 1,
  phases: [{ id: "build", title: "Build", state: "active", done: 1, total: 2 }],
  items: [{ id: "a", title: "Say hello", phase: "build", state: "done" }, { id: "b", title: "Say goodbye", phase: "build", state: "active" }],
};
const graph = (waves, ok = true) => JSON.stringify({ type: "evidence", record: { kind: "todo_graph", ok, data: { waves } } });
const flow = (over = {}) => ({ ids: ["f-1"], events: graph([["a"], ["b"]]) + "\n", plan_progress: JSON.stringify({ progress }), decisions: "", ...over });

async function until(test) {
  for (let i = 0; i < 200 && !test(); i++) await settle(20);
  return test();
}

describe("the flow board", () => {
  it("takes the waves of the last proved todo graph", () => {
    const events = [graph([["a", "b"]]), "not json", graph([["x"]], false), graph([["a"], ["b"]]), JSON.stringify({ type: "note" }), ""].join("\n");
    expect(flowWaves(events)).toEqual([["a"], ["b"]]);
    expect(flowWaves("")).toBeNull();
  });

  it("draws the flow's plan, keeps it through a failed read, and goes back to the project", async () => {
    let answer = () => flow();
    const road = commandRoad({ flow_events_read: (args) => answer(args) });
    const route = [];
    await page.render(inShell(<FlowBoardPage path="/p" id="f-1" />, { go: (r) => route.push(r) }));
    await until(() => page.$(".pb-lane"));
    expect(road.sent("flow_events_read")[0]).toEqual({ cwd: "/p", flowId: "f-1" });
    expect(page.$("h1").textContent).toBe("Flow f-1");
    expect(page.$(".flow-note").textContent).toBe("Plan Overview · read-only · the same board as nestrelctl flow status f-1 --board");
    expect(page.$$(".pb-piece")).toHaveLength(2);
    answer = () => { throw new Error("no flow f-1 in /p"); };
    await until(() => page.$("[role=alert]"), 3000);
    expect(page.$("[role=alert]").textContent).toBe("no flow f-1 in /p");
    expect(page.$$(".pb-piece")).toHaveLength(2);
    await page.click(findButton("Back to project"));
    expect(route).toEqual([{ name: "project", path: "/p" }]);
  });

  it("says when the flow has no plan yet", async () => {
    commandRoad({ flow_events_read: flow({ plan_progress: JSON.stringify({ run: "r1", done: 1, total: 2 }) }) });
    await page.render(inShell(<FlowBoardPage path="/p" id="f-1" />, { go: () => {} }));
    await until(() => page.$(".flow-empty"));
    expect(page.$(".flow-empty").textContent).toBe("This flow has no plan yet — its board appears once it starts.");
  });
});
