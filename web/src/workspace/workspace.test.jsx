// @vitest-environment jsdom
import { act } from "react";
import { afterAll, beforeAll, describe, expect } from "vitest";
import { commandRoad, it, pageForEachTest, settle } from "../testing/kit.jsx";
import { languageShares, layoutGraph, layerOf, linkSummary, nodeName, orderLayers, shortCount } from "./workspaceLayout.js";
import { WorkspaceMapView } from "./WorkspaceMapView.jsx";

const repo = (id, extra = {}) => ({
  id, name: id.split("/").pop(), path: "/ws/" + id, branch: "main", languages: [{ name: "TypeScript", files: 3 }],
  summary: null, files: 3, loc: 120, last_commit: { author: "Ada", date: "2026-01-02T03:04:05Z" }, ...extra,
});
const link = (from, to, kind = "package", directed = true, label = "dep") => ({ from, to, kind, directed, label });

describe("the workspace map's layout", () => {
  it("raises a repository one layer past each directed link into it, and caps a cycle at one less than the count", () => {
    const repos = ["a", "b", "c"].map((id) => repo(id));
    const chain = layerOf(repos, [link("a", "b"), link("b", "c"), link("a", "c", "api", false)]);
    expect(Object.fromEntries(chain)).toEqual({ a: 0, b: 1, c: 2 });
    const cycle = layerOf(repos.slice(0, 2), [link("a", "b"), link("b", "a")]);
    expect(Object.fromEntries(cycle)).toEqual({ a: 1, b: 1 });
    const drawn = layoutGraph({ repos: repos.slice(0, 2), links: [link("a", "b"), link("b", "a")] }, 560);
    expect(drawn.nodes.map((n) => n.layer)).toEqual([0, 0]);
    expect(drawn.edges).toHaveLength(2);
    expect(drawn.edges.every((e) => /^M [\d.]+ [\d.]+ C /.test(e.path))).toBe(true);
  });

  it("orders a later layer by the mean place of its placed neighbours, those without any last", () => {
    const repos = ["a", "b", "c", "x", "y", "z"].map((id) => repo(id));
    const links = [link("c", "x"), link("a", "y"), link("b", "y"), link("a", "z", "compose")];
    const layers = orderLayers(repos, links, layerOf(repos, links));
    // y's neighbours sit at 0 and 1 (mean 0.5), z's at 0, x's at 2.
    expect(layers).toEqual([["a", "b", "c"], ["z", "y", "x"]]);
  });

  it("centres two unlinked repositories in one column and lays columns out by the measured width", () => {
    const two = layoutGraph({ repos: [repo("a"), repo("b")], links: [] }, 600);
    expect(two.nodeWidth).toBe(180);
    expect(two.nodes.map((n) => [n.x, n.y])).toEqual([[210, 12], [210, 70]]);
    expect(two.height).toBe(2 * 12 + 2 * 40 + 18);
    const wide = layoutGraph({ repos: [repo("a"), repo("b"), repo("c")], links: [link("a", "b"), link("b", "c")] }, 300);
    // (300 − 24 − 72) / 3 = 68 wide, one step of (300 − 24 − 68) / 2 = 104.
    expect(wide.nodes.map((n) => [n.x, Math.round(n.nodeWidth ?? wide.nodeWidth)])).toEqual([[12, 68], [116, 68], [220, 68]]);
    // Too narrow a measurement is taken as the least width.
    expect(layoutGraph({ repos: [repo("a"), repo("b")], links: [] }, 100).width).toBe(260);
  });

  it("spreads the ports of several edges leaving one node around its middle", () => {
    const drawn = layoutGraph({ repos: [repo("a"), repo("b"), repo("c")], links: [link("a", "b"), link("a", "c")] }, 560);
    const starts = drawn.edges.map((e) => Number(e.path.split(" ")[2]));
    // a's middle is at 12 + 29 + 20 = 61 (a sits centred beside two rows): offsets −5 and +5.
    expect(starts).toEqual([56, 66]);
  });

  it.each([
    [[1, 1, 1], [34, 33, 33]],
    [[1], [100]],
    [[5, 3, 1, 1], [50, 30, 10, 10]],
    [[2, 1, 0], [67, 33]],
  ])("shares the languages %j as %j percent", (files, percents) => {
    const shares = languageShares(files.map((n, i) => ({ name: "L" + i, files: n })));
    expect(shares.map((s) => s.percent)).toEqual(percents);
  });

  it("counts lines short and cuts long names to the node", () => {
    expect([1234, 123456, 999999, 2500000, 999, 1000].map(shortCount)).toEqual(["1.2k", "123k", "1000k", "2.5M", "999", "1k"]);
    expect(nodeName("a-very-long-repository-name-indeed", 180)).toBe("a-very-long-reposi…");
    expect(nodeName("short", 180)).toBe("short");
    expect(nodeName("abcdefghij", 50)).toBe("abc…");
  });

  it("sums the links up by kind", () => {
    expect(linkSummary([])).toBe("no links detected");
    expect(linkSummary([link("a", "b", "api"), link("a", "c"), link("b", "c", "api")])).toBe("3 links · 1 package · 2 API");
    expect(linkSummary([link("a", "b", "compose")])).toBe("1 link · 1 compose");
  });
});

const page = pageForEachTest();
// The link list scrolls in a box of its own and draws the rows in view: jsdom lays nothing out, so
// the box and its rows get their sizes here.
const offset = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight");
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get() { return this.classList.contains("vrows") ? 240 : 0; } });
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get() { return this.classList.contains("vrows-slot") ? 26 : 0; } });
});
afterAll(() => {
  delete HTMLElement.prototype.clientHeight;
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", offset);
});
// A node is an SVG group, which has no click() of its own.
const press = (element) => act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
// What an element shows: its text without the hidden texts of its closed tooltips.
const shown = (element) => {
  const copy = element.cloneNode(true);
  copy.querySelectorAll("[hidden]").forEach((e) => e.remove());
  return copy.textContent;
};
const MAP = {
  root: "/ws",
  repos: [
    repo("api", { summary: "The HTTP service." }),
    repo("packages/ui", { name: "ui", languages: [], files: 0, last_commit: null, branch: null }),
    repo("web", { languages: [{ name: "TypeScript", files: 2 }, { name: "Python", files: 1 }] }),
  ],
  links: [link("web", "packages/ui", "package", true, "@acme/ui"), link("web", "api", "api", false, "http://localhost:4000"), link("api", "gone")],
};

describe("the workspace map view", () => {
  it("scans after the folder settles and draws the graph, the link list and a card per repository", async () => {
    const road = commandRoad({ scan_workspace_map: JSON.stringify(MAP), gateway_get: () => { throw "gateway 401"; } });
    await page.render(<WorkspaceMapView cwd="/ws" />);
    expect(road.names()).toEqual([]);
    await settle(350);
    expect(road.sent("scan_workspace_map")).toEqual([{ cwd: "/ws" }]);
    expect(page.$(".wsmap-sub").textContent).toBe("3 repositories · 2 links · 1 package · 1 API");
    expect(page.$(".wsmap-legend").textContent).toBe("packagecomposeshared APIno direction");
    expect(page.$(".wsmap-graph").getAttribute("aria-label")).toBe("Graph of 3 repositories and 2 links");
    expect(page.$$(".wsmap-node").map((n) => n.getAttribute("aria-label"))).toEqual(["Focus api", "Focus web", "Focus ui"]);
    expect(page.$$(".wsmap-edge").map((e) => [e.getAttribute("class"), e.getAttribute("marker-end"), e.textContent])).toEqual([
      ["wsmap-edge package", "url(#wsm-arrow-package)", "web → ui · npm / package · @acme/ui"],
      ["wsmap-edge api undirected", null, "web ↔ api · shared API · http://localhost:4000"],
    ]);
    expect(page.$$(".wsr-row").map((r) => r.textContent)).toEqual(["web→uinpm / package@acme/ui", "web↔apishared APIhttp://localhost:4000"]);
    const cards = page.$$(".wsmap-card");
    expect(cards.map((c) => c.querySelector(".wsc-summary").textContent)).toEqual(["The HTTP service. README", "No README summary yet.", "No README summary yet."]);
    expect([".wsc-name", ".wsc-id", ".wsc-branch"].map((c) => cards[1].querySelector(c)?.textContent)).toEqual(["ui", "packages/ui", undefined]);
    expect(cards[0].querySelector(".wsc-branch").textContent).toBe("⎇ main");
    expect(cards[1].querySelector(".wsc-langs").textContent).toBe("no source files detected");
    expect(cards[1].querySelector(".wsc-commit").textContent).toBe("no commits yet");
    expect(cards[2].querySelector(".wsc-legend").textContent).toBe("TypeScript 67%Python 33%");
    expect(shown(cards[2].querySelector(".wsc-foot"))).toBe("3 files · 120 LOC ↗ 2");
    expect(shown(cards[1].querySelector(".wsc-foot"))).toBe("0 files · 120 LOC ↘ 1");
    expect(cards[0].querySelector(".wsc-foot [hidden]").textContent).toBe("links out / in");
  });

  it("focuses a repository from its node, card or link, dims the rest, and clears the focus on a second click", async () => {
    commandRoad({ scan_workspace_map: JSON.stringify(MAP) });
    await page.render(<WorkspaceMapView cwd="/ws" />);
    await settle(350);
    await press(page.$('.wsmap-node[data-id="packages/ui"]'));
    expect(page.$$(".wsmap-node").map((n) => [n.dataset.id, n.getAttribute("class")])).toEqual([
      ["api", "wsmap-node dim"], ["web", "wsmap-node dim"], ["packages/ui", "wsmap-node focus"]]);
    expect(page.$$(".wsmap-edge").map((e) => e.getAttribute("class"))).toEqual(["wsmap-edge package on", "wsmap-edge api undirected dim"]);
    expect(page.$$(".wsr-row").map((r) => r.className)).toEqual(["wsr-row package on", "wsr-row api dim"]);
    expect(page.$$(".wsmap-card").map((c) => c.className)).toEqual(["wsmap-card dim", "wsmap-card focus", "wsmap-card dim"]);
    await page.click(page.$$(".wsr-row")[1]);
    expect(page.$(".wsmap-node.focus").dataset.id).toBe("web");
    await page.click(page.$('.wsmap-card[data-id="web"]'));
    expect(page.$(".wsmap-node.focus, .wsmap-node.dim")).toBeNull();
    // The keyboard focuses a node as a click does, and stays on the same node through the change.
    const api = page.$('.wsmap-node[data-id="api"]');
    api.focus();
    await act(async () => api.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(page.$(".wsmap-node.focus")).toBe(api);
    expect(document.activeElement).toBe(api);
    await act(async () => api.dispatchEvent(new KeyboardEvent("keydown", { key: " ", bubbles: true })));
    expect(page.$(".wsmap-node.focus, .wsmap-node.dim")).toBeNull();
  });

  it("takes the code map's summary over the README's, and collapses to its head", async () => {
    commandRoad({
      scan_workspace_map: JSON.stringify(MAP),
      gateway_get: ({ path }) => (path === "/v1/tessik/status?project=api" ? { summary: "  Orders and billing.  " } : { summary: "" }),
    });
    await page.render(<WorkspaceMapView cwd="/ws" />);
    await settle(350);
    await settle(60);
    expect(page.$(".wsmap-card .wsc-summary").textContent).toBe("Orders and billing. tessik");
    expect(page.$(".wsmap-card .wsc-src").className).toBe("wsc-src tessik");
    await page.click(page.$(".wsmap-toggle"));
    expect(page.$(".wsmap-graph")).toBeNull();
    expect(page.$(".wsmap-legend")).toBeNull();
    expect(page.$(".wsmap-toggle").textContent).toBe("▸ Workspace map");
    expect(page.$(".wsmap-sub").textContent).toBe("3 repositories · 2 links · 1 package · 1 API");
  });

  it("lays the graph out once, at the width its box measures, rather than first at the default and again", async () => {
    commandRoad({ scan_workspace_map: JSON.stringify(MAP) });
    const measured = HTMLElement.prototype.getBoundingClientRect;
    HTMLElement.prototype.getBoundingClientRect = function box() {
      return this.classList.contains("wsmap") ? { width: 900, height: 0, top: 0, left: 0, right: 900, bottom: 0 } : measured.call(this);
    };
    const changed = [];
    // A second drawing would change the drawing's attributes or put new elements into it.
    const seen = new MutationObserver((records) => changed.push(...records
      .filter((r) => r.type === "attributes" || r.target.closest?.(".wsmap-graph"))
      .map((r) => `${r.target.getAttribute("class")} ${r.attributeName ?? "children"}: ${r.oldValue}`)));
    try {
      await page.render(<WorkspaceMapView cwd="/ws" />);
      seen.observe(page.host, { subtree: true, childList: true, attributes: true, attributeOldValue: true, attributeFilter: ["width", "viewBox", "d", "x"] });
      await settle(350);
      await settle(0);
    } finally {
      seen.disconnect();
      HTMLElement.prototype.getBoundingClientRect = measured;
    }
    expect(page.$(".wsmap-graph").getAttribute("viewBox")).toBe("0 0 900 122");
    expect(page.$$(".wsmap-edge")).toHaveLength(2);
    expect(changed).toEqual([]);
  });

  it("reads no scroll size of the link list's box until the frame that first draws the map is painted", async () => {
    commandRoad({ scan_workspace_map: JSON.stringify(MAP) });
    const frames = [];
    const wasFrame = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => frames.push(callback);
    const reads = [];
    Object.defineProperty(HTMLElement.prototype, "scrollHeight", { configurable: true, get() { if (this.classList.contains("vrows")) reads.push(frames.length); return 0; } });
    try {
      await page.render(<WorkspaceMapView cwd="/ws" />);
      await settle(350);
      expect(page.$$(".wsr-row").map((r) => r.textContent)).toEqual(["web→uinpm / package@acme/ui", "web↔apishared APIhttp://localhost:4000"]);
      expect(reads).toEqual([]);
      await act(async () => frames.splice(0).forEach((callback) => callback(performance.now())));
      await settle(0);
      // Once painted, the list has its box: it scrolls and reads it from then on.
      expect(reads.length).toBeGreaterThan(0);
    } finally {
      window.requestAnimationFrame = wasFrame;
      delete HTMLElement.prototype.scrollHeight;
    }
  });

  it("draws the cards' heads with the map and their bodies after its frame, at once for a card scrolled near or reached by the keyboard", async () => {
    commandRoad({ scan_workspace_map: JSON.stringify(MAP) });
    // The engine's observer, standing in: the test says which cards have come near.
    const watchers = [];
    const wasObserver = globalThis.IntersectionObserver;
    globalThis.IntersectionObserver = class {
      constructor(report, options) {
        Object.assign(this, { report, options, targets: [] });
        watchers.push(this);
      }
      observe(target) { this.targets.push(target); }
      disconnect() { this.targets = []; }
    };
    const frames = [];
    const wasFrame = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => frames.push(callback);
    const near = (id) => act(async () => {
      const watcher = watchers.at(-1);
      watcher.report(watcher.targets.map((target) => ({ target, isIntersecting: target.dataset.id === id })));
    });
    try {
      await page.render(<div className="scroller" style={{ overflowY: "auto" }}><WorkspaceMapView cwd="/ws" /></div>);
      await settle(350);
      const cards = () => page.$$(".wsmap-card");
      // Out of view, a card holds its head alone: its name, its id and its branch.
      expect(cards().map((c) => [c.dataset.id, shown(c), c.querySelector(".wsc-summary")])).toEqual([
        ["api", "api⎇ main", null], ["packages/ui", "uipackages/ui", null], ["web", "web⎇ main", null]]);
      expect(watchers.at(-1).options.root).toBe(page.$(".scroller"));
      expect(watchers.at(-1).targets.map((t) => t.dataset.id)).toEqual(["api", "packages/ui", "web"]);
      await near("web");
      expect(cards().map((c) => c.querySelector(".wsc-summary")?.textContent ?? null)).toEqual([null, null, "No README summary yet."]);
      expect(shown(cards()[2].querySelector(".wsc-foot"))).toBe("3 files · 120 LOC ↗ 2");
      // A card that leaves the view keeps its body.
      await near("api");
      expect(cards().map((c) => Boolean(c.querySelector(".wsc-summary")))).toEqual([true, false, true]);
      // Tab onto a card's name draws its body, and the focus stays on that name.
      const name = cards()[1].querySelector(".wsc-name");
      await act(async () => name.focus());
      expect(cards()[1].querySelector(".wsc-commit").textContent).toBe("no commits yet");
      expect(document.activeElement).toBe(name);
      expect(cards()[1].querySelector(".wsc-name")).toBe(name);
      // A card's focus look does not wait for its body.
      await press(page.$('.wsmap-node[data-id="web"]'));
      expect(cards().map((c) => c.className)).toEqual(["wsmap-card dim", "wsmap-card dim", "wsmap-card focus"]);
    } finally {
      globalThis.IntersectionObserver = wasObserver;
      window.requestAnimationFrame = wasFrame;
    }
  });

  it("draws the cards' bodies a few at a time once the map's frame is painted", async () => {
    const many = { root: "/ws", repos: Array.from({ length: 10 }, (_, i) => repo("r" + i)), links: [] };
    commandRoad({ scan_workspace_map: JSON.stringify(many) });
    const frames = [];
    const wasFrame = window.requestAnimationFrame;
    const wasObserver = globalThis.IntersectionObserver;
    window.requestAnimationFrame = (callback) => frames.push(callback);
    globalThis.IntersectionObserver = class { observe() {} disconnect() {} };
    const bodies = () => page.$$(".wsmap-card").filter((c) => c.querySelector(".wsc-summary")).length;
    try {
      await page.render(<WorkspaceMapView cwd="/ws" />);
      await settle(350);
      await settle(200);
      // Nothing comes before the map's frame is painted.
      expect([page.$$(".wsmap-card").length, bodies()]).toEqual([10, 0]);
      // The bodies drawn after each change of the page: a step's cards come in one drawing, so
      // however the steps and the test's waits fall on a busy machine, no drawing adds more.
      const counts = [];
      const drawings = new MutationObserver(() => counts.push(bodies()));
      drawings.observe(document.body, { childList: true, subtree: true });
      await act(async () => frames.splice(0).forEach((callback) => callback(performance.now())));
      for (let i = 0; i < 40 && bodies() < 10; i += 1) await settle(25);
      await settle(25);
      drawings.disconnect();
      // A few cards a step, until all are drawn.
      expect(bodies()).toBe(10);
      const added = counts.map((count, i) => count - (counts[i - 1] ?? 0)).filter((n) => n > 0);
      expect(added.length).toBeGreaterThanOrEqual(3);
      expect(added.every((n) => n <= 4)).toBe(true);
    } finally {
      window.requestAnimationFrame = wasFrame;
      globalThis.IntersectionObserver = wasObserver;
    }
  });

  it("draws names and evidence that look like markup as text", async () => {
    const odd = '<img src=x onerror="alert(1)">&"\'';
    commandRoad({
      scan_workspace_map: JSON.stringify({
        root: "/ws",
        repos: [repo("a", { name: odd }), repo('b"><script>x</script>', { name: 'b"><script>x</script>' })],
        links: [link("a", 'b"><script>x</script>', "package", true, "</title><circle/>")],
      }),
    });
    await page.render(<WorkspaceMapView cwd="/ws" />);
    await settle(350);
    const graph = page.$(".wsmap-graph");
    expect(graph.querySelectorAll("img, script")).toHaveLength(0);
    expect(graph.querySelectorAll("circle")).toHaveLength(2);
    expect([...graph.querySelectorAll(".wsmap-node")].map((n) => [n.getAttribute("data-id"), n.getAttribute("aria-label"), n.querySelector("title").textContent]))
      .toEqual([["a", "Focus " + odd, odd], ['b"><script>x</script>', 'Focus b"><script>x</script>', 'b"><script>x</script>']]);
    expect(graph.querySelector(".wsmap-edge").textContent).toBe(`${odd} → b"><script>x</script> · npm / package · </title><circle/>`);
  });

  it.each([
    ["a folder of one repository", () => JSON.stringify({ root: "/ws", repos: [repo("api")], links: [] })],
    ["a failed scan", () => { throw "not a folder"; }],
    ["an answer that is no map", () => "{not json"],
  ])("shows nothing for %s", async (_, answer) => {
    commandRoad({ scan_workspace_map: answer });
    await page.render(<WorkspaceMapView cwd="/ws" />);
    await settle(350);
    expect(page.host.innerHTML).toBe("");
  });

  it("says when two repositories have no links, and drops the answer of a folder it has left", async () => {
    let answer;
    const road = commandRoad({ scan_workspace_map: ({ cwd }) => new Promise((resolve) => (answer = () => resolve(JSON.stringify({ ...MAP, root: cwd, links: [] })))) });
    await page.render(<WorkspaceMapView cwd="/old" />);
    await settle(350);
    const old = answer;
    await page.render(<WorkspaceMapView cwd="/ws" />);
    old();
    await settle(50);
    expect(page.host.innerHTML).toBe("");
    await settle(350);
    answer();
    await settle(0);
    expect(road.sent("scan_workspace_map")).toEqual([{ cwd: "/old" }, { cwd: "/ws" }]);
    expect(page.$(".wsr-none").textContent).toBe("No links detected between these repositories.");
    expect(page.$(".wsmap-sub").textContent).toBe("3 repositories · no links detected");
  });
});
