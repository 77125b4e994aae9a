// @vitest-environment jsdom
import { act } from "react";
import { afterAll, beforeAll, describe, expect, vi } from "vitest";
import { commandRoad, it, settle, useTestRoot } from "../testing/kit.jsx";
import { FileViewer } from "./FileViewer.jsx";
import { LINE_LIMIT, lineHighlighter, SLICE_MS } from "./viewerLines.js";

// Every call of the highlighter, with the code it was given.
const highlighted = vi.hoisted(() => []);
vi.mock("../render/highlight.js", async (real) => {
  const { highlightCode } = await real();
  return { highlightCode: (code, language) => (highlighted.push(code), highlightCode(code, language)) };
});

const view = useTestRoot();

// jsdom lays nothing out: the viewer's list gets a window's height (30 rows).
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get() { return this.classList.contains("ex-source") ? 600 : 0; } });
});
afterAll(() => delete HTMLElement.prototype.clientHeight);

const ROWS = 3000;
const BIG = { rel: "src/steps.js", text: Array.from({ length: ROWS }, (_, n) => `/* step ${n} */ export function step${n}(v) { return v * ${n}; }`).join("\n") + "\n", truncated: false, last_commit: null };

describe("the viewer with a big file", () => {
  it("draws its rows before highlighting any, then highlights those near the view a run of lines a call", async () => {
    commandRoad({ project_file: BIG });
    highlighted.length = 0;
    // What the rows showed when they were first drawn, before any task after that draw ran.
    let first = null;
    const seen = new MutationObserver(() => {
      if (first === null && view.$(".ex-line")) first = { calls: highlighted.length, rows: view.$$(".ex-line").length, marked: view.$$(".ex-line .hljs-keyword").length };
    });
    seen.observe(view.host, { childList: true, subtree: true });
    view.render(<FileViewer root="/p" open={{ rel: BIG.rel, n: 1 }} />);
    for (let i = 0; i < 100 && view.$$(".ex-line .hljs-keyword").length < 30; i++) await settle(10);
    seen.disconnect();
    expect(first).toEqual({ calls: 0, rows: expect.any(Number), marked: 0 });
    expect(view.$$(".ex-line .hljs-keyword").length).toBeGreaterThanOrEqual(30);
    await settle(50);
    const lines = highlighted.map((code) => code.split("\n").length);
    // The screenful in view and one past it, in a few calls, and nothing of the rest of the file.
    expect(lines.reduce((a, b) => a + b, 0)).toBeLessThan(ROWS / 10);
    expect(Math.max(...lines)).toBeGreaterThan(1);
  });
});

describe("the ask buttons of a file's lines", () => {
  const SMALL = { rel: "notes.txt", text: Array.from({ length: 12 }, (_, n) => `line ${n + 1}`).join("\n") + "\n", truncated: false, last_commit: null };
  const withButton = () => view.$$(".ex-line").filter((l) => l.querySelector(".ex-ask-line")).map((l) => Number(l.querySelector(".ex-ln").textContent));
  const line = (n) => view.$$(".ex-line").find((l) => l.querySelector(".ex-ln").textContent === String(n));
  const fire = (target, type, init = {}) => act(() => target.dispatchEvent(new (type.startsWith("key") ? KeyboardEvent : MouseEvent)(type, { bubbles: true, ...init })));

  async function opened(onAsk = () => {}) {
    commandRoad({ project_file: SMALL });
    view.render(<FileViewer root="/p" open={{ rel: SMALL.rel, line: 5, n: 1 }} onAsk={onAsk} />);
    for (let i = 0; i < 50 && !view.$(".ex-line"); i++) await settle(10);
  }

  it("has a button on the focused line and on the line under the pointer, and asks about the line it is on", async () => {
    const onAsk = vi.fn();
    await opened(onAsk);
    expect(withButton()).toEqual([5]);
    await fire(line(3).querySelector(".ex-code"), "mouseover");
    expect(withButton()).toEqual([3, 5]);
    const button = line(3).querySelector(".ex-ask-line");
    expect([button.textContent, button.title]).toEqual(["Ask about this", "Ask about notes.txt:3"]);
    await act(async () => button.click());
    expect(onAsk).toHaveBeenCalledWith("notes.txt", 3);
    await fire(line(8), "mouseover");
    expect(withButton()).toEqual([5, 8]);
    await fire(line(8), "mouseout", { relatedTarget: document.body });
    expect(withButton()).toEqual([5]);
  });

  it("puts a button on every line as soon as Tab is pressed, before the focus moves, and away at a press of the pointer", async () => {
    await opened();
    let during = null;
    view.$(".ex-source").addEventListener("keydown", () => (during = withButton().length));
    await fire(view.$(".ex-source"), "keydown", { key: "Tab" });
    expect(during).toBe(12);
    expect(withButton()).toEqual(Array.from({ length: 12 }, (_, n) => n + 1));
    await fire(line(2), "keydown", { key: "ArrowDown" });
    expect(withButton()).toHaveLength(12);
    await fire(document.body, "pointerdown");
    expect(withButton()).toEqual([5]);
  });
});

describe("the places of the viewer's lines", () => {
  // Where a drawn line sits in the list: the offset of the box that places it, and its rows before
  // it in that box.
  const top = (line) => {
    let box = line;
    while (box && !box.style?.transform) box = box.parentElement;
    const y = Number(/translateY\((-?[\d.]+)px\)/.exec(box.style.transform)[1]);
    return y + [...box.children].indexOf(line.parentElement === box ? line : box.firstElementChild) * 20;
  };
  const placed = () => view.$$(".ex-line").map((l) => [Number(l.querySelector(".ex-ln").textContent), top(l), l.classList.contains("focus")]);

  it.each([
    ["in view", 3],
    ["far below the view, kept in the page", 1500],
  ])("puts every drawn line at its own row, the asked line %s too", async (_, asked) => {
    commandRoad({ project_file: BIG });
    view.render(<FileViewer root="/p" open={{ rel: BIG.rel, line: asked, n: 1 }} onAsk={() => {}} />);
    for (let i = 0; i < 50 && !view.$(".ex-line"); i++) await settle(10);
    const lines = placed();
    expect(lines.length).toBeGreaterThan(30);
    for (const [n, y] of lines) expect([n, y]).toEqual([n, (n - 1) * 20]);
    expect(lines.filter(([, , focused]) => focused).map(([n]) => n)).toEqual([asked]);
  });
});

describe("the highlighter of a big file's lines", () => {
  // A clock that moves on half a slice's time each time it is read, and the tasks it was asked to run later.
  function harness(rows) {
    let clock = 0;
    const tasks = [];
    const ready = vi.fn();
    const lines = lineHighlighter(rows, "javascript", ready, { now: () => (clock += SLICE_MS / 2), later: (work) => (tasks.push(work), tasks.length), cancel: () => tasks.splice(0) });
    const run = () => tasks.shift()();
    return { lines, tasks, ready, run };
  }
  const rows = Array.from({ length: 400 }, (_, n) => `const x${n} = ${n};`);

  it("works in slices that end once their time is up, the rows in view first, until the view and a screenful past it are done", () => {
    const { lines, tasks, ready, run } = harness(rows);
    lines.want(200, 249);
    expect([tasks.length, lines.html(200)]).toEqual([1, undefined]);
    run();
    expect(ready).toHaveBeenCalledTimes(1);
    const first = rows.filter((_, i) => lines.html(i) !== undefined).length;
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(50);
    expect(lines.html(200)).toContain("hljs-keyword");
    while (tasks.length) run();
    const done = (from, to) => rows.slice(from, to).map((_, i) => lines.html(from + i) !== undefined);
    expect(done(150, 300).every(Boolean)).toBe(true);
    expect([...done(0, 100), ...done(350, 400)].some(Boolean)).toBe(false);
    expect(lines.html(299)).toContain("hljs-keyword");
  });

  it("follows the view to where it moved, and stops when asked", () => {
    const { lines, tasks, run } = harness(rows);
    lines.want(0, 29);
    run();
    lines.want(370, 399);
    run();
    expect(lines.html(380)).toContain("hljs-");
    lines.stop();
    expect(tasks).toEqual([]);
    lines.want(100, 129);
    expect(tasks).toHaveLength(1);
  });

  it("gives a line the same colours whichever way the reader came to it, and leaves a very long line plain", () => {
    const code = ["let a = 1;", "/* a comment", "over two lines */", "x".repeat(LINE_LIMIT + 1), "let b = 2;"];
    const down = harness(code);
    down.lines.want(0, 4);
    while (down.tasks.length) down.run();
    const up = harness(code);
    up.lines.want(2, 2);
    while (up.tasks.length) up.run();
    expect(up.lines.html(2)).toBe(down.lines.html(2));
    expect(down.lines.html(2)).toContain("hljs-comment");
    expect([down.lines.html(3), down.lines.html(4)]).toEqual([null, expect.stringContaining("hljs-keyword")]);
  });
});
