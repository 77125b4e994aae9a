// @vitest-environment jsdom
import { act } from "react";
import { describe, expect } from "vitest";
import { commandRoad, it, useTestRoot } from "../../testing/kit.jsx";
import { FixRequestCard } from "./FixRequestCard.jsx";
import { InspectCard } from "./InspectCard.jsx";
import { SurveyCard } from "./SurveyCard.jsx";
import { parseFixRequest } from "./fixRequest.js";
import { CODE_FINDINGS_INSTRUCTIONS, findingLine, securityFixHead } from "./fixRequestTexts.js";
import { areaCells, pickAreas } from "./surveyCoverage.js";

const view = useTestRoot();
const { button } = view;
const files = (read, search, none) => [
  ...Array.from({ length: read }, (_, i) => ({ path: `src/r${i}.js`, state: "read" })),
  ...Array.from({ length: search }, (_, i) => ({ path: `src/s${i}.js`, state: "search" })),
  ...Array.from({ length: none }, (_, i) => ({ path: `src/n${i}.js`, state: "none" })),
];

describe("the fix-request card", () => {
  it("shows 8 of 10 findings until asked for the rest", () => {
    const findings = Array.from({ length: 10 }, (_, i) => findingLine({ severity: i % 2 ? "low" : "high", tool: "semgrep", place: `src/f${i % 3}.js:${i + 1}`, rule: "r" + i, message: "bad " + i }));
    const text = [securityFixHead(10), ...findings, "", ...CODE_FINDINGS_INSTRUCTIONS].join("\n");
    view.render(<FixRequestCard request={parseFixRequest(text)} />);
    const card = view.host.querySelector("[role=group]");
    expect(card.getAttribute("aria-label")).toBe("Fix request, sent to the agent");
    expect(view.host.querySelector(".fr-count").textContent).toBe("10 findings");
    expect([...view.host.querySelectorAll(".fr-source")].map((s) => s.textContent)).toEqual(["semgrep · src/f0.js", "semgrep · src/f1.js", "semgrep · src/f2.js"]);
    expect(view.host.querySelectorAll(".fr-finding")).toHaveLength(8);
    expect(view.host.querySelector(".fr-finding").textContent).toBe("HIGH r0 line 1 bad 0");
    act(() => button("+2 more").click());
    expect(view.host.querySelectorAll(".fr-finding")).toHaveLength(10);
    act(() => button("Show fewer").click());
    expect(view.host.querySelectorAll(".fr-finding")).toHaveLength(8);
    expect(view.host.querySelector(".fr-exact").textContent).toBe(text);
    expect([...view.host.querySelectorAll(".fr-asked code")].map((c) => c.textContent)).toContain("npm audit fix --force");
  });
});

describe("the survey coverage bar", () => {
  it.each([
    ["one cell per file in a small area", files(2, 1, 1), "■■▒□"],
    ["20 files, 19 read and 1 search hit", files(19, 1, 0), "■■■■■■■■■■■▒"],
    ["a lone search hit among 30 keeps its cell", files(29, 1, 0), "■■■■■■■■■■■▒"],
    ["equal remainders go to the earlier kind", files(7, 7, 0), "■■■■■■▒▒▒▒▒▒"],
    ["three kinds in 13 files", files(1, 1, 11), "■▒□□□□□□□□□□"],
  ])("%s", (_, list, bar) => {
    expect(areaCells(list).join("")).toBe(bar);
  });

  it("picks the areas most in need and keeps their order", () => {
    const areas = ["covered", "gap", "partial", "covered", "gap"].map((status, i) => ({ name: "a" + i, status }));
    expect(pickAreas(areas, 3).map((a) => a.name)).toEqual(["a1", "a2", "a4"]);
  });
});

describe("the survey coverage card", () => {
  it("shows the verdict, the worst areas, the notes and where the numbers come from", () => {
    const areas = [
      { name: "api", status: "covered", files: files(2, 0, 0) },
      { name: "ui", status: "gap", files: files(0, 1, 4) },
      { name: "db", status: "partial", files: files(19, 1, 0) },
      { name: "cli", status: "covered", files: files(1, 0, 0) },
    ];
    const report = { coverage: 0.456, verdict: "thin", areas, hotspots: [{ path: "src/core.js", read: false }, { path: "src/ok.js", read: true }], related: ["a.js", "b.js"], reads: 21, searches: 1, wouldBlock: true };
    view.render(<SurveyCard survey={{ type: "survey", report, info: { branch: "main", note: "map is a day old", project: "shop", symbols: 1200 } }} />);
    const text = (sel) => [...view.host.querySelectorAll(sel)].map((e) => e.textContent);
    expect(view.host.querySelector(".survey-card").className).toBe("survey-card thin");
    expect(text(".sv-headline")).toEqual(["thin · 46% of relevant code read · 1 gap"]);
    expect(text(".sv-name")).toEqual(["api", "ui", "db"]);
    expect(text(".sv-area")[1]).toBe("▒□□□□ ui 5 files · gap · not opened: s0.js, n0.js +3");
    expect(text(".sv-bar")[2]).toContain("▒");
    act(() => button("Show all 4 areas").click());
    expect(text(".sv-name")).toEqual(["api", "ui", "db", "cli"]);
    expect(text(".sv-note")).toEqual(["! hotspot not read: src/core.js", "! related, unvisited: a.js, b.js", "! map is a day old"]);
    expect(text(".sv-source")).toEqual(["from 21 reads, 1 search hit in this session · tessik shop (1200 symbols, ⎇ main)"]);
    expect(text(".sv-advisory")).toEqual(["advisory only — nothing is blocked (a P3 gate would ask for more reading)"]);
  });
});

describe("the page-inspected card", () => {
  const entry = { kind: "inspect", url: "http://localhost:5173/", viewport: "1280x800", summary: "Shop home\nscreenshot: /tmp/shot.png\n3 buttons, no console errors", screenshot: "/tmp/shot.png" };
  const settle = () => act(() => new Promise((r) => setTimeout(r, 20)));

  it.each([
    ["shows the screenshot it could read", () => "data:image/png;base64,AAAA", 1],
    ["leaves the screenshot out without a word when it cannot", () => { throw "not available"; }, 0],
  ])("%s", async (_, answer, images) => {
    const asked = commandRoad({ read_image: answer }).calls;
    view.render(<InspectCard entry={entry} />);
    await settle();
    expect(asked).toEqual([["read_image", { path: "/tmp/shot.png" }]]);
    expect(view.host.querySelector(".ic-title").textContent).toBe("Shop home");
    expect([...view.host.querySelectorAll(".ic-facts li")].map((l) => l.textContent)).toEqual(["3 buttons, no console errors"]);
    expect(view.host.querySelectorAll("img")).toHaveLength(images);
    if (images) expect(view.host.querySelector("img").alt).toBe("Screenshot of http://localhost:5173/ at 1280x800");
    expect(view.host.querySelector("[role=alert]")).toBeNull();
  });
});
