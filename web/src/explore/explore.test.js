// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { AskSession, beginAsk, beginLocal, EMPTY_CHAT, finishLocal, reduceAskEvent, sendFailed } from "./askChat.js";
import { boardRequest, boardVerdictText } from "./board.js";
import { citationTarget, linkCitations, nextCitation } from "./citations.js";
import { nextFocusable, treeRows } from "./treeRows.js";
import { lineHtml, splitHighlighted, splitLines, viewerLines } from "./viewerLines.js";
import { graphDiagram, importCandidates, importSpecifiers, subjectKind, visualize } from "./visualize.js";

const asking = () => beginAsk(EMPTY_CHAT, "why?");
const answer = (chat) => chat.msgs[chat.msgs.length - 1];

describe("the chat reduction of an ask session's events", () => {
  it.each([
    ["ask_model", { type: "ask_model", model: "m-1", source: "org" }, (c) => [c.model, c.source], ["m-1", "org"]],
    ["served", { type: "served", model: "m-2" }, (c) => c.served, "m-2"],
    ["error", { type: "error", text: "boom" }, (c) => c.error, "boom"],
    ["a field that is not text", { type: "error", text: 42 }, (c) => c.error, ""],
    ["ask_capped", { type: "ask_capped", message: "limit" }, (c) => [c.ended, c.error, c.busy], ["capped", "limit", true]],
    ["ask_idle_exit", { type: "ask_idle_exit" }, (c) => [c.ended, c.busy], ["idle", false]],
    ["exit", { type: "exit" }, (c) => [c.ended, c.busy], ["exit", false]],
    ["text", { type: "text", text: "It parses." }, (c) => answer(c).text, "It parses."],
    ["citation", { type: "citation", raw: "a.ts:3", ok: true }, (c) => answer(c).citations.map((x) => x.raw), ["a.ts:3"]],
    ["propose_task", { type: "propose_task", task: "Add a test", command: "npm t" }, (c) => answer(c).proposed, { task: "Add a test", command: "npm t" }],
    ["turn_done", { type: "turn_done", text: "Final.", summary: "read 2 files" }, (c) => [answer(c).text, answer(c).done, answer(c).summary, c.busy], ["Final.", true, "read 2 files", false]],
    ["an unknown type", { type: "thinking" }, (c) => c, asking()],
  ])("%s", (_, event, pick, expected) => {
    expect(pick(reduceAskEvent(asking(), event))).toEqual(expected);
  });

  it("keeps an ended state through a later exit, and a streamed text through an empty final one", () => {
    const capped = reduceAskEvent(asking(), { type: "ask_capped", message: "x" });
    expect(reduceAskEvent(capped, { type: "exit" }).ended).toBe("capped");
    const streamed = reduceAskEvent(asking(), { type: "text", text: "part" });
    expect(answer(reduceAskEvent(streamed, { type: "turn_done", text: "" })).text).toBe("part");
  });

  it("writes a streaming answer past a diagram the page drew meanwhile", () => {
    let chat = reduceAskEvent(asking(), { type: "text", text: "a" });
    chat = beginLocal(chat, "Visualize src/");
    chat = reduceAskEvent(chat, { type: "text", text: "b" });
    chat = finishLocal(chat, { text: "diagram" });
    expect(chat.msgs.map((m) => m.text)).toEqual(["why?", "ab", "Visualize src/", "diagram"]);
  });

  it("shows a failed send as the error and stops being busy", () => {
    const chat = sendFailed(asking(), "this ask session has ended — start a new one");
    expect([chat.busy, chat.error]).toEqual([false, "this ask session has ended — start a new one"]);
  });
});

function fakeSession() {
  let listener = null;
  const api = {
    started: 0,
    sent: [],
    stopped: [],
    askStart: async () => "ask-" + ++api.started,
    askSend: async (id, text) => {
      api.sent.push([id, text]);
    },
    askStop: async (id) => {
      api.stopped.push(id);
    },
  };
  const events = [];
  const session = new AskSession("/p", (e) => events.push(e), {
    api,
    listen: (_, callback) => {
      listener = callback;
      return () => (listener = null);
    },
  });
  const emit = (id, event) => listener?.({ payload: { id, event } });
  return { session, api, events, emit, listening: () => listener !== null };
}

describe("an ask session", () => {
  it("starts a new session after an exit and drops the old session's late events", async () => {
    const { session, api, events, emit } = fakeSession();
    await session.start();
    emit("ask-1", { type: "text", text: "one" });
    emit("ask-1", { type: "exit" });
    await session.send("again?");
    emit("ask-1", { type: "text", text: "late" });
    emit("ask-2", { type: "text", text: "two" });
    expect(api.sent).toEqual([["ask-2", "again?"]]);
    expect(events.map((e) => e.text ?? e.type)).toEqual(["one", "exit", "two"]);
  });

  it("hands on the events that came while its start was answering, and ends a start it no longer wants", async () => {
    const { session, api, events, emit, listening } = fakeSession();
    const started = session.start();
    emit("ask-1", { type: "ask_model", model: "m" });
    emit("ask-9", { type: "text", text: "other" });
    await started;
    expect(events).toEqual([{ type: "ask_model", model: "m" }]);
    session.stop();
    expect([api.stopped, listening()]).toEqual([["ask-1"], false]);
    const late = fakeSession();
    const pending = late.session.start();
    late.session.stop();
    await expect(pending).rejects.toThrow();
    expect(late.api.stopped).toEqual(["ask-1"]);
  });

  it("forgets a session the back end no longer knows, so the next question starts one", async () => {
    const { session, api } = fakeSession();
    await session.start();
    api.askSend = async () => {
      throw "this ask session has ended — start a new one";
    };
    await expect(session.send("q")).rejects.toBe("this ask session has ended — start a new one");
    expect(session.id).toBe(null);
  });
});

describe("citations in a rendered answer", () => {
  const cites = [
    { raw: "a.ts:1", ok: true, path: "a.ts", line: 1 },
    { raw: "a.ts:12", ok: true, path: "a.ts", line: 12 },
    { raw: "b.ts:4", ok: false, reason: "no such line" },
    { raw: "c.ts:2", ok: false },
  ];
  it("links the longer of two citations that start at the same place", () => {
    expect(nextCitation("see a.ts:12 here", cites)).toEqual({ at: 4, raw: "a.ts:12", index: 1 });
  });
  it.each([
    ["a verified one", "<p>at a.ts:12.</p>", '<p>at <a class="ex-cite" href="#cite-1" data-cite="1" title="Open in the viewer">a.ts:12</a>.</p>'],
    ["an unverified one, with its reason", "<p>b.ts:4</p>", '<p><s class="ex-cite bad" title="no such line">b.ts:4</s></p>'],
    ["an unverified one without a reason", "<p>c.ts:2</p>", '<p><s class="ex-cite bad" title="not verified">c.ts:2</s></p>'],
    ["several in one text", "<p>a.ts:1 and a.ts:1</p>", '<p><a class="ex-cite" href="#cite-0" data-cite="0" title="Open in the viewer">a.ts:1</a> and <a class="ex-cite" href="#cite-0" data-cite="0" title="Open in the viewer">a.ts:1</a></p>'],
    ["none inside a link", '<p><a href="x">a.ts:1</a></p>', '<p><a href="x">a.ts:1</a></p>'],
  ])("marks %s", (_, html, expected) => {
    expect(linkCitations(html, cites)).toBe(expected);
  });
  it("leads a path to its line and an ADR reference to the document with its number", () => {
    const docs = [{ kind: "adr", id: "ADR-0007", path: "docs/adr/0007-toml.md" }];
    expect(citationTarget({ path: "src/x.js", line: "9" }, docs)).toEqual({ kind: "file", rel: "src/x.js", line: 9 });
    expect(citationTarget({ adr: "ADR-7" }, docs)).toEqual({ kind: "file", rel: "docs/adr/0007-toml.md", line: null });
    expect(citationTarget({ adr: "ADR-8" }, docs)).toBe(null);
  });
});

describe("the tree's rows", () => {
  const docs = [
    { kind: "spec", path: "specs/a.md", title: "A" },
    { kind: "adr", path: "docs/adr/1.md", id: "ADR-1", title: "One" },
  ];
  const listings = new Map([
    ["", [{ name: "src", rel: "src", kind: "dir" }, { name: "ln", rel: "ln", kind: "symlink" }, { name: "a.js", rel: "a.js", kind: "file" }]],
    ["src", [{ name: "lib", rel: "src/lib", kind: "dir" }, { name: "m.js", rel: "src/m.js", kind: "file" }]],
    ["src/lib", [{ name: "deep.js", rel: "src/lib/deep.js", kind: "file" }]],
  ]);
  it("draws the documents by group, then the open folders depth first", () => {
    const rows = treeRows(docs, listings, new Set(["src", "src/lib"]));
    expect(rows.map((r) => r.text ?? r.doc?.path ?? `${r.depth}:${r.entry.rel}`)).toEqual([
      "Docs", "ADRs", "docs/adr/1.md", "Specs", "specs/a.md", "Files", "0:src", "1:src/lib", "2:src/lib/deep.js", "1:src/m.js", "0:ln", "0:a.js",
    ]);
    expect(treeRows([], listings, new Set()).map((r) => r.text ?? r.entry.rel)).toEqual(["Files", "src", "ln", "a.js"]);
  });
  it("moves the focus past headings and links", () => {
    const rows = treeRows(docs, listings, new Set());
    expect([nextFocusable(rows, -1, 1), nextFocusable(rows, 2, 1), nextFocusable(rows, 6, 1), nextFocusable(rows, 8, 1)]).toEqual([2, 4, 8, 8]);
  });
});

describe("the viewer's lines", () => {
  it.each([
    ["a final line break", "a\nb\n", ["a", "b"]],
    ["no final line break", "a\nb", ["a", "b"]],
    ["an empty file", "", [""]],
    ["blank lines at the end", "a\n\n", ["a", ""]],
  ])("%s", (_, text, rows) => expect(splitLines(text)).toEqual(rows));

  it("cuts highlighted HTML at line breaks, closing and reopening the spans", () => {
    expect(splitHighlighted('<span class="c">/* a\nb */</span>\nx')).toEqual(['<span class="c">/* a</span>', '<span class="c">b */</span>', "x"]);
  });
  it("highlights a known language line by line and leaves other files plain", () => {
    const js = viewerLines("src/a.js", "/* one\ntwo */\nconst x = 1;\n");
    expect(js.rows).toHaveLength(3);
    expect(js.html[1]).toContain("hljs-comment");
    expect(js.html[2]).toContain("hljs-keyword");
    expect(viewerLines("notes.txt", "<b>\n")).toEqual({ rows: ["<b>"], html: null, lineLanguage: null });
  });
  it("highlights a big file a line at a time, and leaves a very long line plain", () => {
    const big = viewerLines("src/big.js", "const x = 1;\n".repeat(5000));
    expect([big.html, big.lineLanguage, big.rows.length]).toEqual([null, "javascript", 5000]);
    expect(lineHtml(big.rows[0], big.lineLanguage)).toContain("hljs-keyword");
    expect(lineHtml("x".repeat(3000), "javascript")).toBe(null);
  });
});

describe("the tech board", () => {
  it("asks for the tech board's verdict on the question and answer", () => {
    const request = boardRequest("Why TOML?", "Because ADR-3.");
    expect(request.artifact).toBe(
      "A developer asked about this codebase (read-only ask mode) and wants the tech board's view.\n\nQuestion:\nWhy TOML?\n\nAsk-mode answer (citations checked syntactically):\nBecause ADR-3.",
    );
    expect([request.boards, request.pass_rule, request.artifact_kind]).toEqual([["tech"], { min_verdict: "approve_with_changes", block_on: [] }, "adr"]);
    expect(boardRequest("q", "x".repeat(200000)).artifact).toHaveLength(190000);
  });
  it.each([
    [{ overall_verdict: "approve_with_changes", must_fix: [{ severity: "high", claim: "c1" }, { claim: "c2" }] }, "Tech board: approve with changes\n• high: c1\n• note: c2"],
    [{ overall_verdict: "approve", must_fix: Array.from({ length: 7 }, (_, i) => ({ severity: "low", claim: "c" + i })) }, "Tech board: approve\n• low: c0\n• low: c1\n• low: c2\n• low: c3\n• low: c4"],
    [{ overall_verdict: "approve", failed: true, reason: "timeout" }, "Tech board could not review: timeout"],
    [{}, "Tech board could not review: no verdict returned"],
  ])("shows %j", (reply, text) => expect(boardVerdictText(reply)).toBe(text));
});

/** The project's folders and files for a visualization, with the service's map and search. */
function project(files, { map = null, hits = [] } = {}) {
  const folders = new Map();
  for (const path of Object.keys(files)) {
    const parts = path.split("/");
    for (let i = 0; i < parts.length; i++) {
      const folder = parts.slice(0, i).join("/");
      const rel = parts.slice(0, i + 1).join("/");
      const kind = i === parts.length - 1 ? "file" : "dir";
      if (!folders.has(folder)) folders.set(folder, []);
      if (!folders.get(folder).some((e) => e.rel === rel)) folders.get(folder).push({ name: parts[i], rel, kind });
    }
  }
  const listed = [];
  const api = {
    codeMap: async () => {
      if (!map) throw new Error("gateway 404: not indexed");
      return map;
    },
    codeSearch: async () => ({ hits }),
    tree: async (_, rel) => {
      listed.push(rel);
      return folders.get(rel) ?? [];
    },
    file: async (_, rel) => {
      if (!(rel in files)) throw new Error("not found: " + rel);
      return { rel, text: files[rel] };
    },
  };
  return { api, listed };
}

describe("visualize", () => {
  it.each([["src/", "module"], ["src/a.ts", "file"], ["a.py", "file"], ["README.md", "symbol"], ["parseConfig", "symbol"]])(
    "reads %s as a %s", (subject, kind) => expect(subjectKind(subject)).toBe(kind));

  it.each([
    ["x.ts", "import a from './a';\nimport { b,\n c } from \"../b.js\";\nexport * from './c';\nimport './d.css';\nconst e = require('e');", ["./a", "../b.js", "./c", "./d.css", "e"]],
    ["x.py", "from ..util import f\nimport os.path\n  import nested\nfrom . import g", ["..util", "os.path", "."]],
  ])("finds the imports of %s", (rel, text, specs) => expect(importSpecifiers(rel, text)).toEqual(specs));

  it.each([
    ["pkg/a.py", "..util", ["util.py", "util/__init__.py"]],
    ["pkg/a.py", ".sib", ["pkg/sib.py", "pkg/sib/__init__.py"]],
    ["a.py", "...up", []],
    ["src/a.ts", "./b", ["src/b.ts", "src/b.tsx", "src/b.js", "src/b/index.ts", "src/b/index.js"]],
    ["src/a.ts", "../lib/c.js", ["lib/c.ts", "lib/c.tsx", "lib/c.js"]],
    ["src/a.js", "./m.mjs", ["src/m.ts", "src/m.tsx", "src/m.js", "src/m.mjs"]],
    ["a.ts", "../../x", []],
  ])("resolves %s importing %s", (rel, spec, candidates) => expect(importCandidates(rel, spec)).toEqual(candidates));

  it("resolves a Python file's relative import to the root's module", async () => {
    const { api } = project({ "pkg/a.py": "from ..util import f\n", "util/__init__.py": "" });
    const drawn = await visualize("pkg/a.py", { root: "/p", slug: "p", api });
    expect(drawn.text).toContain("How pkg/a.py connects to the rest of the code (2 nodes).");
    expect(drawn.text).toContain("n0 --> n1");
    expect(drawn.text).toContain("Sources: pkg/a.py, util/__init__.py");
    expect(drawn.summary).toBe("drawn from the imports in the code");
    expect(drawn.citations.map((c) => [c.raw, c.ok])).toEqual([["pkg/a.py", true], ["util/__init__.py", true]]);
  });

  it("draws at most 25 files of an unindexed folder and reads each folder once", async () => {
    const files = {};
    for (let i = 0; i < 40; i++) files[`src/f${String(i).padStart(2, "0")}.js`] = `import x from './f${String(i + 1).padStart(2, "0")}.js';\nimport react from 'react';`;
    const { api, listed } = project(files);
    const drawn = await visualize("src/", { root: "/p", slug: "p", api });
    expect(drawn.text).toContain("(26 nodes)");
    expect(drawn.text).not.toContain("f25.js");
    expect(listed.filter((f) => f === "src")).toHaveLength(1);
  });

  it("counts the nodes a diagram leaves out", () => {
    const nodes = Array.from({ length: 34 }, (_, i) => "src/n" + i + ".ts");
    const diagram = graphDiagram({ focus: nodes[0], nodes, edges: [{ from: nodes[0], to: nodes[33], directed: true }] });
    expect(diagram.split("\n").slice(0, 3)).toEqual(["flowchart LR", '  n0(["n0.ts"])', '  n1["n1.ts"]']);
    expect(diagram).toContain('more["4 more not shown"]');
    expect(diagram).not.toContain("-->");
  });

  it("searches the code graph for a symbol, README.md among them", async () => {
    const map = { indexed: true, areas: [{ files: [{ path: "src/readme.ts", neighbours: ["src/a.ts", "src/readme.ts"] }, { path: "src/a.ts", neighbours: ["src/readme.ts"] }] }] };
    const found = project({}, { map, hits: [{ kind: "doc", meta: { file: "x" } }, { kind: "code", meta: { file: "src/readme.ts" } }] });
    const drawn = await visualize("README.md", { root: "/p", slug: "p", api: found.api });
    expect(drawn.text).toContain("How README.md (src/readme.ts) connects to the rest of the code (2 nodes).");
    expect(drawn.text).toContain("n0 --- n1");
    expect(drawn.text).toContain("Built from the tessik code graph (real symbol dependencies between files).");
    const missing = project({}, { hits: [] });
    expect((await visualize("README.md", { root: "/p", slug: "p", api: missing.api })).text).toBe(
      "Could not find README.md in the code graph. Visualize its file instead (type its path), or index the project with tessik.");
  });

  it("says when a folder holds no code", async () => {
    const { api } = project({ "docs/a.md": "" });
    expect((await visualize("docs/", { root: "/p", slug: "p", api })).text).toBe("Found no code files in docs.");
  });
});
