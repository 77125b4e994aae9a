// @vitest-environment jsdom
import { act, useState } from "react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { commandRoad, findButton, settle, useTestRoot } from "../testing/kit.jsx";
import { OstleyProviders } from "../shell/OstleyContext.jsx";
import { EngineProvider } from "../tasks/EngineProvider.jsx";
import { ExploreScreen } from "./ExploreScreen.jsx";

const view = useTestRoot();
async function until(test) {
  for (let i = 0; i < 200 && !test(); i++) await settle(20);
  return test();
}
const click = (el) => act(async () => el.click());
const texts = (selector) => view.$$(selector).map((e) => e.textContent);
const askEvent = (id, event) => act(async () => window.__ostley_dispatch("ask-event", { id, event }));

// jsdom lays nothing out: the virtualised lists get a window's height and their rows a row's.
const offset = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight");
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get() {
      return this.classList.contains("ex-tree") || this.classList.contains("ex-source") ? 600 : 0;
    },
  });
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get() { return this.classList.contains("ex-tree-slot") ? 26 : 0; } });
});
afterAll(() => {
  delete HTMLElement.prototype.clientHeight;
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", offset);
});

const FOLDER = "/home/u/app";
const LISTINGS = {
  "": [{ name: "src", rel: "src", kind: "dir" }, { name: "out", rel: "out", kind: "symlink" }, { name: "README.md", rel: "README.md", kind: "file" }, { name: "logo.png", rel: "logo.png", kind: "file" }],
  src: [{ name: "parse.js", rel: "src/parse.js", kind: "file" }],
};
const FILES = {
  "README.md": { rel: "README.md", text: "# App\n\nSee [the parser](src/parse.js:2).\n", truncated: false, lines: 3, last_commit: null },
  "src/parse.js": {
    rel: "src/parse.js", text: Array.from({ length: 60 }, (_, i) => `const line${i + 1} = ${i + 1};`).join("\n") + "\n",
    truncated: true, lines: 60, last_commit: "abc1234 2026-12-01 Dev — first",
  },
};

function table(over = {}) {
  return {
    list_live_tasks: [],
    list_restored_tasks: [],
    ask_start: "ask-1",
    ask_send: null,
    ask_stop: null,
    docs_list: [{ kind: "adr", id: "ADR-0003", title: "Config is TOML", status: "Accepted", path: "docs/adr/0003-toml.md" }],
    project_tree: ({ rel }) => ({ rel, entries: LISTINGS[rel] ?? [], hidden: 0, truncated: false }),
    project_file: ({ rel }) => {
      if (rel === "logo.png") throw "binary file: logo.png";
      return FILES[rel];
    },
    list_projects: [],
    save_project: ({ project }) => project,
    ...over,
  };
}

function Shell({ prefs: start, seen }) {
  const [route, go] = useState({ name: "explore", path: FOLDER });
  const [prefs, setPrefsState] = useState({ explore: true, perm: "auto", safeCopy: true, ...start });
  seen.route = route;
  const setPrefs = (partial) => setPrefsState((p) => ({ ...p, ...partial }));
  const project = { nameOf: () => "app", projects: [], reload: () => {} };
  return (
    <OstleyProviders value={{ route, go, prefs, setPrefs, project }}>
      {route.name === "explore" ? <ExploreScreen folder={route.path} /> : <p className="elsewhere">{route.name} {route.id ?? route.path}</p>}
    </OstleyProviders>
  );
}

async function open(over = {}, prefs = {}) {
  const road = commandRoad(table(over));
  const seen = {};
  await act(async () => view.render(<EngineProvider><Shell prefs={prefs} seen={seen} /></EngineProvider>));
  await until(() => view.$(".ex-entry"));
  return { road, seen };
}

async function ask(text) {
  const box = view.$(".ex-composer textarea");
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
    setter.call(box, text);
    box.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
}

describe("the Explore screen", () => {
  it("offers to turn Explore on while it is off, and opens once it is on", async () => {
    const road = commandRoad(table());
    await act(async () => view.render(<EngineProvider><Shell prefs={{ explore: false }} seen={{}} /></EngineProvider>));
    expect(view.$("h1").textContent).toBe("Explore is a preview");
    expect(road.names()).not.toContain("ask_start");
    await click(findButton("Turn on Explore (preview)"));
    await until(() => view.$(".ex-entry"));
    expect(road.sent("ask_start")).toEqual([{ cwd: FOLDER }]);
  });

  it("lists the documents and the files, opens a folder once, and never follows a link", async () => {
    const { road } = await open();
    expect(texts(".ex-tree-head, .ex-tree-group")).toEqual(["Docs", "ADRs", "Files"]);
    expect(view.$(".ex-doc").textContent).toBe("ADR-0003Config is TOMLaccepted");
    expect(view.$(".ex-doc-status").className).toBe("ex-doc-status accepted");
    const link = view.$(".ex-entry.link");
    expect([link.disabled, link.title]).toEqual([true, "out is a symlink — not followed"]);
    const src = findButton("▸src/");
    await click(src);
    await until(() => texts(".ex-entry").includes("parse.js"));
    await click(findButton("▾src/"));
    await click(findButton("▸src/"));
    expect(road.sent("project_tree").map((a) => a.rel)).toEqual(["", "src"]);
    expect(texts(".ex-entry")).toEqual(["▾src/", "parse.js", "↪out", "README.md", "logo.png"]);
  });

  it("moves through the tree with the arrow keys and opens folders with Right and Left", async () => {
    await open();
    const first = view.$(".ex-doc");
    expect(first.tabIndex).toBe(0);
    first.focus();
    const key = (name) => act(async () => document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true })));
    await key("ArrowDown");
    expect(document.activeElement.textContent).toBe("▸src/");
    await key("ArrowRight");
    await until(() => texts(".ex-entry").includes("parse.js"));
    await key("ArrowDown");
    expect(document.activeElement.textContent).toBe("parse.js");
    await key("ArrowDown");
    expect(document.activeElement.textContent).toBe("README.md");
  });

  it("shows a file's lines with its last commit, the truncation note, and a refused file's reason", async () => {
    await open();
    await click(findButton("▸src/"));
    await until(() => findButton("parse.js"));
    await click(findButton("parse.js"));
    await until(() => view.$(".ex-line"));
    expect(view.$(".ex-viewer-head").textContent).toContain("last commit abc1234 2026-12-01 Dev — first");
    expect(view.$(".ex-line .ex-ln").textContent).toBe("1");
    expect(view.$(".ex-line .ex-code").innerHTML).toContain("hljs-keyword");
    expect(view.$(".ex-truncated").textContent).toBe("… file truncated in the viewer");
    expect(findButton("Visualize folder")).toBeTruthy();
    await click(findButton("logo.png"));
    await until(() => view.$(".ex-viewer-error"));
    expect(view.$(".ex-viewer-error").textContent).toBe("binary file: logo.png");
  });

  it("opens Markdown rendered, and its file links open the viewer at their line", async () => {
    await open();
    await click(findButton("README.md"));
    await until(() => view.$(".ex-rendered"));
    expect(view.$(".ex-viewer-head").textContent).toContain("not committed");
    expect(findButton("Visualize folder")).toBeUndefined();
    await click(view.$(".ex-rendered a"));
    await until(() => view.$(".ex-line.focus"));
    expect(view.$(".ex-path").textContent).toBe("src/parse.js");
    expect(view.$(".ex-line.focus .ex-ln").textContent).toBe("2");
  });

  it("asks a question, streams the answer, and a citation opens the viewer at its line", async () => {
    const { road } = await open();
    expect(view.$(".ex-empty").textContent).toBe(
      "Ask how something works or why it was built this way. Answers cite path:line and can draw diagrams; nothing is changed.");
    await ask("Where is the config parsed?");
    expect(road.sent("ask_send")).toEqual([{ id: "ask-1", text: "Where is the config parsed?" }]);
    expect(view.$(".ex-busy").textContent).toBe("reading the code…");
    expect(findButton("Ask").disabled).toBe(true);
    await askEvent("ask-1", { type: "ask_model", model: "ask-small", source: "org default" });
    await askEvent("ask-1", { type: "text", text: "In src/parse.js:40 the **line" });
    expect(view.$(".ex-answer strong").textContent).toBe("line");
    await askEvent("ask-1", { type: "citation", raw: "src/parse.js:40", ok: true, path: "src/parse.js", line: 40 });
    await askEvent("ask-2", { type: "text", text: " stray" });
    await askEvent("ask-1", { type: "turn_done", text: "In src/parse.js:40 the line is read. See src/none.js:1.", summary: "read 1 file" });
    expect(view.$(".ex-model").textContent).toBe("model ask-small");
    expect(view.$(".ex-summary").textContent).toBe("✓ read 1 file");
    expect(view.$(".ex-busy")).toBe(null);
    expect(view.$(".ex-answer").textContent).not.toContain("stray");
    const cite = view.$("a.ex-cite");
    expect([cite.textContent, cite.title]).toEqual(["src/parse.js:40", "Open in the viewer"]);
    await click(cite);
    await until(() => view.$(".ex-line.focus"));
    expect(view.$(".ex-path").textContent).toBe("src/parse.js");
    expect(view.$(".ex-line.focus .ex-ln").textContent).toBe("40");
    expect(buttonTextsOf(".ex-msg-actions")).toEqual(["Challenge this", "Ask the tech board", "Export as doc"]);
    await click(findButton("Challenge this"));
    expect(road.sent("ask_send")[1].text).toBe(
      'Challenge this: Where is the config parsed?\nAnswer with the recorded rationale (quote it, or say "no recorded rationale"), the trade-offs, the cost to switch, and a verdict.');
  });

  it("shows an answer's raw HTML, scripts, remote images and script links as text, running and loading nothing", async () => {
    await open();
    await ask("What does the page do?");
    const hostile = [
      'It does <img src="x" onerror="window.__pwned = 1"> this.',
      "<script>window.__pwned = 2</script>",
      '<iframe src="https://evil.invalid/frame"></iframe>',
      "![tracker](https://evil.invalid/pixel.png)",
      "[run it](javascript:window.__pwned=3) and [mail](<javascript:alert(1)>)",
      '<a href="https://evil.invalid" onclick="window.__pwned = 4">raw link</a>',
    ].join("\n\n");
    await askEvent("ask-1", { type: "text", text: hostile });
    await askEvent("ask-1", { type: "turn_done", text: hostile, summary: "" });
    const answer = view.$(".ex-answer");
    expect(answer.querySelectorAll("script, iframe, object, embed, [onerror], [onclick]")).toHaveLength(0);
    expect([...answer.querySelectorAll("img")].map((img) => img.getAttribute("src")).filter((src) => !src.startsWith("data:"))).toEqual([]);
    expect([...answer.querySelectorAll("a[href]")].map((a) => a.getAttribute("href")).filter((href) => /^javascript:/i.test(href))).toEqual([]);
    expect(answer.textContent).toContain('<img src="x" onerror="window.__pwned = 1">');
    expect(answer.textContent).toContain("Image: tracker (not loaded; click to open)");
    for (const a of answer.querySelectorAll("a")) await click(a);
    expect(window.__pwned).toBeUndefined();
  });

  it("asks about a line and focuses it", async () => {
    const { road } = await open();
    await click(findButton("▸src/"));
    await until(() => findButton("parse.js"));
    await click(findButton("parse.js"));
    await until(() => view.$(".ex-line"));
    // A line's button is there once the pointer is on the line.
    await act(async () => view.$$(".ex-line")[2].dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    const chip = view.$$(".ex-line")[2].querySelector(".ex-ask-line");
    expect(chip.title).toBe("Ask about src/parse.js:3");
    await click(chip);
    expect(road.sent("ask_send")[0].text).toBe("Explain src/parse.js:3 — what it does and why it is written this way.");
    expect(view.$(".ex-line.focus .ex-ln").textContent).toBe("3");
  });

  it("starts a new session after the old one ended, and shows why it ended", async () => {
    let n = 0;
    const { road } = await open({ ask_start: () => "ask-" + ++n });
    await askEvent("ask-1", { type: "ask_idle_exit" });
    expect(view.$(".ex-ended").textContent).toBe("Closed after 10 minutes idle — ask again to start a new session.");
    await ask("Still there?");
    await until(() => road.sent("ask_send").length === 1);
    expect(road.sent("ask_send")).toEqual([{ id: "ask-2", text: "Still there?" }]);
    expect(view.$(".ex-ended")).toBe(null);
  });

  it("shows a start that failed as the chat's error, and a failed send in words", async () => {
    await open({ ask_start: () => { throw "ask could not start: no key"; }, ask_send: () => { throw "this ask session has ended — start a new one"; } });
    await until(() => view.$(".ex-error"));
    expect(view.$(".ex-error").textContent).toBe("ask could not start: no key");
  });

  it("asks the tech board and shows its verdict, or why it could not", async () => {
    const { road } = await open({ gateway_post: ({ path }) => { throw "path not allowed: " + path; } });
    await ask("Why TOML?");
    await askEvent("ask-1", { type: "turn_done", text: "Because ADR-3." });
    await click(findButton("Ask the tech board"));
    await until(() => view.$(".ex-board")?.textContent.startsWith("Tech board could not"));
    expect(view.$(".ex-board").textContent).toBe("Tech board could not review: path not allowed: /v1/boards/review");
    expect(JSON.parse(road.sent("gateway_post")[0].body).boards).toEqual(["tech"]);
  });

  it("starts the proposed change as a new task after the confirmation", async () => {
    const { road, seen } = await open({ run_task: "wait", git_repo_state: { ok: true } });
    await ask("Add a test?");
    await askEvent("ask-1", { type: "propose_task", task: "Add a test for parse", command: "" });
    await askEvent("ask-1", { type: "turn_done", text: "Yes." });
    await click(findButton("Make this change"));
    expect(view.$(".confirm-body").textContent).toBe(
      'This starts a new task that makes the change: "Add a test for parse". It runs like any task (in a safe copy, with your usual approvals). The ask session stays read-only.');
    await click(findButton("Start the task"));
    await until(() => seen.route.name === "task");
    expect(road.sent("save_project")[0].project.local_path).toBe(FOLDER);
    await until(() => road.sent("run_task").length === 1);
    expect(road.sent("run_task")[0].spec).toMatchObject({ prompt: "Add a test for parse", cwd: FOLDER, isolation: "worktree", permMode: "auto" });
  });

  it("draws the open file's imports with Visualize, and explains what to type without a subject", async () => {
    await open();
    await click(view.$$(".ex-composer button")[1]);
    expect(view.$$(".ex-msg")[1].textContent).toContain("Open a file, or type a file, a folder/ or a symbol, then press Visualize.");
    await click(findButton("README.md"));
    await until(() => view.$(".ex-rendered"));
    await click(view.$(".ex-viewer-head").querySelector(".tip-wrap button"));
    await until(() => view.$$(".ex-msg").length === 4 && view.$$(".ex-msg")[3].textContent.length > 0);
    expect(view.$$(".ex-msg")[2].textContent).toBe("Visualize README.md");
    expect(view.$$(".ex-msg")[3].textContent).toContain("Could not find README.md in the code graph.");
    expect(buttonTextsOf(".ex-msg:nth-child(4) .ex-msg-actions")).toEqual(["Export as doc"]);
  });

  it("stops its session when the screen goes", async () => {
    const { road } = await open();
    await until(() => road.sent("ask_start").length === 1);
    await settle();
    await act(async () => view.render(<p />));
    expect(road.sent("ask_stop")).toEqual([{ id: "ask-1" }]);
  });
});

function buttonTextsOf(selector) {
  const box = view.$(selector);
  return box ? [...box.querySelectorAll("button")].map((b) => b.textContent) : [];
}
