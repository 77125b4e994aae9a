// @vitest-environment jsdom
import { act } from "react";
import { afterAll, afterEach, beforeAll, describe, expect } from "vitest";
import { installFakeShell, it, useTestRoot } from "../testing/kit.jsx";
import { newChat } from "../tasks/chat.js";
import { Transcript } from "./Transcript.jsx";

const view = useTestRoot();

// jsdom lays nothing out: the log gets a box 300 px high that scrolls over the entries it holds,
// and every entry drawn is `entryPx` high (50 unless a case says otherwise).
const BOX = 300;
const ENTRY = 50;
let entryPx = ENTRY;
afterEach(() => {
  entryPx = ENTRY;
});
const isLog = (el) => el.classList?.contains("transcript-log");
const saved = ["clientHeight", "clientWidth", "offsetHeight", "scrollHeight", "scrollTop"].map((name) => [name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name)]);
const tops = new WeakMap();
const contentHeight = (log) => parseFloat(log.querySelector(".log-entries")?.style.height || "0");
beforeAll(() => {
  const define = (name, get, set) => Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get, set });
  define("clientHeight", function () { return isLog(this) ? BOX : 0; });
  define("clientWidth", function () { return isLog(this) ? 600 : 0; });
  define("offsetHeight", function () { return this.classList.contains("log-entry") ? entryPx : isLog(this) ? BOX : 0; });
  define("scrollHeight", function () { return isLog(this) ? Math.max(BOX, contentHeight(this)) : 0; });
  // As in a browser, the offset stays within what the content allows, also when the content shrinks.
  const clamp = (el, value) => Math.min(Math.max(0, value), isLog(el) ? Math.max(0, el.scrollHeight - BOX) : 0);
  define("scrollTop", function () { return clamp(this, tops.get(this) ?? 0); }, function (value) {
    const before = this.scrollTop;
    tops.set(this, clamp(this, value));
    if (this.scrollTop !== before) setTimeout(() => this.dispatchEvent(new Event("scroll")), 0);
  });
  HTMLElement.prototype.scrollTo = function (to) {
    this.scrollTop = typeof to === "object" ? to.top : arguments[1];
  };
});
// Entries mounted while the log scrolls are measured by a resize observer, which reports each
// element it is given once, soon after.
class Sizes {
  constructor(report) {
    this.report = report;
  }
  observe(el) {
    setTimeout(() => {
      if (!el.isConnected) return;
      const box = { blockSize: el.offsetHeight, inlineSize: el.clientWidth };
      this.report([{ target: el, borderBoxSize: [box], contentRect: { width: box.inlineSize, height: box.blockSize } }], this);
    }, 0);
  }
  unobserve() {}
  disconnect() {}
}
const savedObserver = globalThis.ResizeObserver;
beforeAll(() => {
  globalThis.ResizeObserver = Sizes;
});
afterAll(() => {
  globalThis.ResizeObserver = savedObserver;
});
afterAll(() => {
  delete HTMLElement.prototype.scrollTo;
  for (const [name, descriptor] of saved) {
    delete HTMLElement.prototype[name];
    if (descriptor) Object.defineProperty(HTMLElement.prototype, name, descriptor);
  }
});

const pause = (ms) => act(() => new Promise((r) => setTimeout(r, ms)));
// The log is drawn at most every 100 ms; each step waits out that hold.
const DRAWN = 150;
// Within a second of a key anywhere in the page (a text field's own arrow key too) the user is
// typing, and the log is drawn every 500 ms instead; a step after a key waits out that hold.
const DRAWN_WHILE_TYPING = 650;
const log = () => view.host.querySelector(".transcript-log");
const note = (n) => ({ kind: "note", text: "line " + n });
const lines = (from, to) => Array.from({ length: to - from }, (_, i) => note(from + i));
const slot = (n) => [...log().querySelectorAll(".log-entry")].find((el) => el.textContent === "line " + n);
const onScreen = (n) => Number(/translateY\((-?[\d.]+)px\)/.exec(slot(n).style.transform)[1]) - log().scrollTop;
const drawnLines = () => [...log().querySelectorAll(".log-entry")].map((el) => Number(el.textContent.slice(5)));
// As a reader scrolls: a turn of the wheel, then the move.
const scrollTo = (top) => act(() => {
  log().dispatchEvent(new WheelEvent("wheel", { bubbles: true, deltaY: top - log().scrollTop }));
  log().scrollTop = top;
});

function Harness({ items }) {
  const task = { id: "t1", prompt: "p", cwd: "/w", workspace: "/w", exitCode: null, chat: { ...newChat("p"), items, idle: true } };
  return <Transcript task={task} running={false} onSend={() => {}} onApprove={() => {}} onContinue={() => {}} />;
}

describe("the log as its kept lines turn over", () => {
  // The store keeps `kept` lines here (40 unless a case says otherwise); each step adds `step` new
  // lines and drops as many old ones.
  it.each([
    { reader: "at the bottom", scroll: null, step: 12 },
    { reader: "at the bottom", scroll: null, step: 60 },
    // Entries far smaller than the log's guess: each one measured above the screen's top moves the
    // log's content by what it was short.
    { reader: "at the bottom of entries a quarter of the guess", scroll: null, step: 60, size: 16, kept: 100 },
    { reader: "scrolled up a little", scroll: 20, step: 5 },
    { reader: "scrolled up further", scroll: 32, step: 7 },
  ])("keeps its place with the reader $reader as $step lines come at a time", async ({ scroll, step, size = ENTRY, kept = 40 }) => {
    installFakeShell({ list_task_images: () => [] });
    entryPx = size;
    let items = lines(0, kept);
    view.render(<Harness items={items} />);
    await pause(DRAWN);
    expect(log().scrollTop).toBe(log().scrollHeight - BOX);
    expect(drawnLines()).toContain(kept - 1);
    // Only the entries near the screen are drawn, not the whole log.
    expect(drawnLines().length).toBeLessThan(kept / 2);
    if (scroll !== null) {
      await scrollTo(scroll * ENTRY);
      await pause(DRAWN);
    }
    // The entry at the top of the screen is the one the reader looks at.
    const watched = scroll === null ? null : drawnLines().find((n) => onScreen(n) >= 0);
    const before = watched === null ? null : onScreen(watched);
    let newest = kept - 1;
    for (let round = 0; round < 3; round++) {
      items = [...items, ...lines(newest + 1, newest + 1 + step)].slice(-kept);
      newest += step;
      view.render(<Harness items={items} />);
      await pause(DRAWN);
      if (watched === null) {
        // Pinned: the newest line is drawn at the foot of the box, the dropped ones are gone.
        expect(log().scrollTop).toBe(log().scrollHeight - BOX);
        expect(onScreen(newest)).toBe(BOX - size);
        expect(drawnLines()).not.toContain(newest - kept);
      } else {
        // Scrolled up: the line the reader looks at stays where it was on the screen.
        expect(onScreen(watched)).toBe(before);
        expect(drawnLines()).not.toContain(newest);
      }
    }
    // Scrolling to the top shows the oldest line kept.
    await scrollTo(0);
    await pause(DRAWN);
    expect(drawnLines()[0]).toBe(newest - kept + 1);
  });
});

describe("the log pinned to its end", () => {
  const field = () => {
    const input = document.createElement("textarea");
    view.host.append(input);
    return input;
  };
  it.each([
    // What the browser does to a log whose content shrank for a moment: no wheel, no key, no touch.
    { move: "made by no one", before: () => {}, follows: true },
    { move: "after a turn of the wheel", before: () => log().dispatchEvent(new WheelEvent("wheel", { bubbles: true, deltaY: -200 })), follows: false },
    { move: "after Page Up", before: () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "PageUp", bubbles: true })), follows: false },
    { move: "with the pointer held on the log", before: () => log().dispatchEvent(new Event("pointerdown", { bubbles: true })), follows: false },
    { move: "after an arrow key in a text field", before: () => field().dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true })), follows: true },
  ])("follows its newest line after a move $move: $follows", async ({ before, follows }) => {
    installFakeShell({ list_task_images: () => [] });
    let items = lines(0, 40);
    view.render(<Harness items={items} />);
    await pause(DRAWN);
    act(() => {
      before();
      log().scrollTop = log().scrollHeight - BOX - 200;
    });
    await pause(DRAWN);
    document.dispatchEvent(new Event("pointerup"));
    items = [...items, ...lines(40, 52)];
    view.render(<Harness items={items} />);
    await pause(DRAWN_WHILE_TYPING);
    if (follows) {
      expect(log().scrollTop).toBe(log().scrollHeight - BOX);
      expect(onScreen(51)).toBe(BOX - ENTRY);
    } else {
      expect(log().scrollHeight - BOX - log().scrollTop).toBeGreaterThan(150);
      expect(drawnLines()).not.toContain(51);
    }
  });
});

describe("the log's entries and the keyboard", () => {
  it("keeps the entry the focus is in drawn while the reader scrolls away from it", async () => {
    installFakeShell({ list_task_images: () => [] });
    const stop = { kind: "stop", stopKind: "turns", headline: "Stopped after 40 turns", canExtend: true };
    const task = { id: "t1", prompt: "p", cwd: "/w", workspace: "/w", exitCode: null, chat: { ...newChat("p"), items: [...lines(0, 40), stop], idle: true } };
    view.render(<Transcript task={task} running onSend={() => {}} onApprove={() => {}} onContinue={() => {}} />);
    await pause(DRAWN);
    const keepGoing = [...log().querySelectorAll("button")].find((b) => b.textContent === "Keep going");
    act(() => keepGoing.focus());
    await scrollTo(0);
    await pause(DRAWN);
    expect(drawnLines()[0]).toBe(0);
    expect(keepGoing.isConnected).toBe(true);
    expect(document.activeElement).toBe(keepGoing);
    // Once the focus leaves it, the entry goes the way of the others out of view.
    act(() => keepGoing.blur());
    await scrollTo(1);
    await pause(DRAWN);
    expect(keepGoing.isConnected).toBe(false);
  });
});
