// @vitest-environment jsdom
import { act } from "react";
import { describe, expect } from "vitest";
import { OstleyProviders } from "../shell/OstleyContext.jsx";
import { commandRoad, flush, it, pageForEachTest } from "../testing/kit.jsx";
import { councilContext, sortFindings, splitSynthesis } from "./council.js";
import { CouncilScreen } from "./CouncilScreen.jsx";
import { KnowledgeScreen } from "./KnowledgeScreen.jsx";
import { ReviewsScreen } from "./ReviewsScreen.jsx";

const type = async (input, value) => {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
};
const json = (value) => JSON.stringify(value);

describe("what the council screens work out", () => {
  it("carries only the last three answers into a fourth question", () => {
    const answers = [1, 2, 3, 4].map((n) => ({ question: "q" + n, synthesis: "s" + n }));
    expect(councilContext(answers)).toBe("Q: q2\nSynthesis: s2\n\nQ: q3\nSynthesis: s3\n\nQ: q4\nSynthesis: s4");
    expect(councilContext([])).toBe(null);
  });

  it("splits a synthesis at the disagreement, and keeps one without it whole", () => {
    expect(splitSynthesis("Agreed. Where the Council Disagreed: naming.")).toEqual(["Agreed. ", "Where the Council Disagreed: naming."]);
    expect(splitSynthesis("All agreed.")).toEqual(["All agreed.", ""]);
  });

  it("lists a severity outside the list first, then critical, then low", () => {
    const sorted = sortFindings([{ severity: "low", n: 1 }, { severity: "critical", n: 2 }, { severity: "info", n: 3 }, { severity: "low", n: 4 }]);
    expect(sorted.map((f) => f.n)).toEqual([3, 2, 1, 4]);
  });
});

describe("the Knowledge screen", () => {
  const page = pageForEachTest();
  const show = (active = "/work/app") => page.render(
    <OstleyProviders value={{ project: { active } }}><KnowledgeScreen /></OstleyProviders>,
  );

  it("reads the index of the active project's slug, finds its folder by slug for the code map, and searches", async () => {
    const road = commandRoad({
      gateway_get: ({ path }) => {
        if (path.startsWith("/v1/tessik/status")) return json({ indexed: true, symbols: 12345, updated: new Date().toISOString() });
        if (path.startsWith("/v1/tessik/search")) return json({ counts: { code: 2 }, hits: [{ kind: "symbol", ref: "src/a.ts:3", score: 0.876, title: "parse", snippet: "fn parse()" }] });
        throw new Error("path not allowed: " + path);
      },
      list_projects: json([{ id: "p1", name: "App", local_path: "/work/app" }]),
      codemap: "# CODEMAP\n- src/",
    });
    await show();
    expect(road.calls[0]).toEqual(["gateway_get", { path: "/v1/tessik/status?project=app" }]);
    expect(page.host.querySelector(".kn-index").textContent).toMatch(/^12,345 symbols · updated /);
    await page.click(page.button("Preview"));
    expect(road.calls.find(([n]) => n === "codemap")[1]).toEqual({ projectPath: "/work/app", mode: "view" });
    expect(page.host.querySelector(".kn-pre").textContent).toBe("# CODEMAP\n- src/");
    await type(page.host.querySelector("input[type=search]"), "parse & co");
    await page.click(page.button("Search"));
    expect(road.calls.find(([n, a]) => n === "gateway_get" && a.path.includes("search"))[1].path).toBe("/v1/tessik/search?q=parse%20%26%20co&project=app");
    expect(page.host.textContent).toContain("code 2intent 0");
    expect(page.host.querySelector(".kn-hit.symbol").textContent).toContain("0.88");
  });

  it("says a project never opened in Tasks has no local path, and words a failed index read", async () => {
    commandRoad({ gateway_get: () => { throw new Error("gateway 500: x"); }, list_projects: "[]" });
    await show("/elsewhere/lost");
    expect(page.host.textContent).toContain("Index status unavailable.");
    await page.click(page.button("Preview"));
    expect(page.host.querySelector(".kn-pre").textContent).toBe("This project has no local path — open it in Tasks first.");
  });

  it("replays a memory session, and puts a refused read in place of the pane", async () => {
    commandRoad({
      gateway_get: ({ path }) => {
        if (path === "/v1/velkor/sessions") return json({ sessions: [{ session_id: "s1", nodes: 2, updated: "2026-12-01T00:00:00Z" }, { session_id: "..", nodes: 1 }] });
        if (path === "/v1/velkor/sessions/s1") return json({ nodes: [{ node_type: "Goal", summary: "Ship it" }, { node_type: "Decision", content: "Use SQLite" }] });
        throw new Error("path not allowed: " + path);
      },
    });
    await show();
    await page.click(page.button("Memory trace"));
    expect(page.host.textContent).toContain("Select a session to see the memory trace.");
    await page.click(page.host.querySelector(".kn-session"));
    expect([...page.host.querySelectorAll(".kn-node")].map((n) => [n.className, n.textContent])).toEqual([["kn-node goal", "Goal Ship it"], ["kn-node decision", "Decision Use SQLite"]]);
    await page.click(page.host.querySelectorAll(".kn-session")[1]);
    expect(page.host.querySelector(".kn-pane").textContent).toBe("path not allowed: /v1/velkor/sessions/..");
  });
});

describe("the Council and Reviews screens", () => {
  const page = pageForEachTest();

  it("convenes the council, renders the bench and the synthesis, and asks a follow-up with the context", async () => {
    const answer = { question: "Monolith?", members: [{ role: "Architect", model: "m1", frameworks_used: ["C4"], answer: "Yes." }, { role: "Security", model: "m2", error: "timed out" }],
      red_team: { model: "m3", answer: "No." }, synthesis: "Mostly yes. Where the council disagreed: scale." };
    const road = commandRoad({ gateway_get: json({ members: [{ role: "Architect", model_alias: "big", frameworks: [{ slug: "c4", name: "C4", category: "arch" }] }] }), gateway_post: json(answer) });
    await page.render(<CouncilScreen />);
    expect(page.host.querySelector(".cn-seat .chip.arch").textContent).toBe("C4");
    const box = page.host.querySelector("textarea");
    expect(box.placeholder).toBe("Pose a question for the council…  (⏎ to send, ⇧⏎ for a newline)");
    await type(box, "Monolith?");
    await page.click(page.host.querySelector("input[type=checkbox]"));
    await page.click(page.button("Convene"));
    expect(JSON.parse(road.calls.find(([n]) => n === "gateway_post")[1].body)).toEqual({ question: "Monolith?", context: null, red_team: true });
    expect(page.host.querySelector(".cn-member.err").textContent).toContain("⚠ timed out");
    expect(page.host.querySelector(".cn-disagreed").textContent).toBe("Where the council disagreed: scale.");
    expect(box.value).toBe("");
    await type(box, "And later?");
    await act(async () => box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await flush();
    const second = JSON.parse(road.calls.filter(([n]) => n === "gateway_post")[1][1].body);
    expect(second.context).toBe("Q: Monolith?\nSynthesis: Mostly yes. Where the council disagreed: scale.");
    expect(page.button("Ask")).toBeTruthy();
  });

  it("starts one review for two quick presses, lists the findings by severity, and discusses one", async () => {
    const verdict = { conclusion: "changes_requested", hard_block: true, models_used: ["a", "b"], summary: "Two issues.",
      findings: [{ severity: "low", file: "a.js", line: 3, rule_or_adr: "R1", rationale: "Nit." }, { severity: "critical", file: "b.js", line: 9, rule_or_adr: "ADR-2", rationale: "Leak." }] };
    const road = commandRoad({ review_url: "wait", gateway_post: json({ synthesis: "Still a leak." }) });
    await page.render(<ReviewsScreen />);
    await type(page.host.querySelector("input[type=url]"), " https://github.com/o/r/pull/1 ");
    const button = page.button("Review PR");
    await act(async () => { button.click(); button.click(); });
    expect(road.calls.filter(([n]) => n === "review_url")).toEqual([["review_url", { url: "https://github.com/o/r/pull/1" }]]);
    expect(page.host.textContent).toContain("The review council is reading the diff…");
    await act(async () => road.waits.review_url.resolve(json(verdict)));
    await flush();
    expect(page.host.querySelector(".rv-conclusion").textContent).toBe("changes requested");
    expect(page.host.textContent).toContain("hard block");
    expect([...page.host.querySelectorAll(".rv-severity")].map((s) => s.textContent)).toEqual(["critical", "low"]);
    await page.click(page.button("Discuss with council"));
    const field = page.host.querySelector(".rv-discuss input");
    await type(field, "Is it real?");
    await page.click(page.button("Ask"));
    expect(JSON.parse(road.calls.find(([n]) => n === "gateway_post")[1].body)).toEqual({
      question: "About this review finding (critical, b.js:9, ADR-2): Leak.\n\nMy question: Is it real?", context: null, red_team: false });
    expect(page.host.querySelector(".rv-pair").textContent).toBe("You: Is it real?Council: Still a leak.");
  });

  it("reviews a folder's working diff and shows a failure in words", async () => {
    commandRoad({ review_diff: () => { throw new Error("not a git repository: /nowhere"); } });
    await page.render(<ReviewsScreen />);
    await type(page.host.querySelector(".rv-local input"), "/nowhere");
    await page.click(page.button("Review working diff"));
    expect(page.host.querySelector("[role=alert]").textContent).toBe("not a git repository: /nowhere");
  });
});
