// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, vi } from "vitest";
import { commandRoad, findButton, it, settle, useTestRoot } from "../testing/kit.jsx";
import { AnswerCodeBlock } from "./AnswerCodeBlock.jsx";
import { DiagramFigure } from "./DiagramFigure.jsx";
import { diagramFileName, sourceHash } from "./diagramExport.js";
import { ExportRootContext } from "./exportRoot.js";

// What mermaid draws for a source: a plain drawing, or the text after "hostile" as the SVG itself,
// as a drawing that a crafted diagram or a faulty renderer could give.
const drawings = vi.hoisted(() => ({ hostile: "" }));
vi.mock("mermaid", () => ({
  default: {
    initialize: () => {},
    render: async (id, source) => {
      if (source.startsWith("broken")) throw new Error("Parse error on line 1");
      if (source.startsWith("hostile")) return { svg: drawings.hostile };
      return { svg: `<svg id="${id}" viewBox="0 0 120.2 40" width="100%"><g class="node"><rect width="10" height="10"></rect><text>${source.length}</text></g></svg>` };
    },
  },
}));

const view = useTestRoot();
const click = (el) => act(async () => el.click());
const byLabel = (label) => view.$(`[aria-label="${label}"]`);

let clipboard;
beforeEach(() => {
  clipboard = [];
  vi.stubGlobal("navigator", { ...globalThis.navigator, clipboard: { writeText: async (text) => clipboard.push(text) } });
});
afterEach(() => vi.unstubAllGlobals());

async function figure(source, root = "/home/u/app") {
  view.render(<ExportRootContext.Provider value={root}><DiagramFigure source={source} /></ExportRootContext.Provider>);
  await settle();
}

describe("a diagram drawn from an answer or a manifest", () => {
  it("runs no script and loads nothing remote, whatever the drawing holds", async () => {
    drawings.hostile = [
      '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 50 20" onload="alert(1)">',
      "<script>alert(1)</script>",
      "<style>@import url(https://evil.example/x.css); rect { fill: red }</style>",
      '<foreignObject width="9" height="9"><iframe src="https://evil.example/frame"></iframe><img src="https://evil.example/i.png" onerror="alert(2)"></foreignObject>',
      '<image href="https://evil.example/a.png" width="5" height="5"/><image xlink:href="https://evil.example/b.png"/>',
      '<use href="https://evil.example/s.svg#a"/><feImage href="https://evil.example/f.png"/>',
      '<a href="javascript:alert(3)"><text>link</text></a>',
      '<rect width="10" height="10" fill="url(https://evil.example/p.svg#g)" filter="url(https://evil.example/f.svg#f)" mask="url( \'https://evil.example/m.svg#m\')" onclick="alert(4)"/>',
      '<circle r="2" fill="url(#local)" style="background:url(https://evil.example/bg.png)"/>',
      '<animate attributeName="href" to="javascript:alert(5)"/><set attributeName="onload" to="alert(6)"/>',
      '<text onmouseover="alert(7)">label</text>',
      "</svg>",
    ].join("");
    await figure("hostile diagram");
    const svg = view.$(".ans-svg svg");
    expect(svg).not.toBe(null);
    const html = view.$(".ans-svg").innerHTML;
    expect(html).not.toMatch(/evil\.example|javascript:|alert/);
    expect(svg.querySelectorAll("script, style, foreignObject, iframe, img, image, use, feImage, a, animate, set").length).toBe(0);
    const attributes = [...svg.querySelectorAll("*"), svg].flatMap((el) => [...el.attributes].map((a) => a.name));
    expect(attributes.filter((name) => name.startsWith("on") || name === "style" || name.endsWith("href"))).toEqual([]);
    // A reference inside the drawing itself stays.
    expect(svg.querySelector("circle").getAttribute("fill")).toBe("url(#local)");
    expect([...svg.querySelectorAll("text")].map((t) => t.textContent)).toEqual(["link", "label"]);
  });

  it("draws the source with a bar that shows and copies the source", async () => {
    await figure("flowchart TB\n a-->b");
    expect(view.$("figure.ans-diagram").getAttribute("aria-label")).toBe("Diagram");
    expect(view.$(".ans-svg svg").getAttribute("width")).toBe("121");
    expect(document.getElementById("vemra-diagram-css").textContent).toContain(".ans-svg text");
    expect(view.$(".ans-diagram-label").textContent).toBe("diagram");
    await click(byLabel("View source"));
    expect(view.$(".ans-svg")).toBe(null);
    expect(view.$(".ans-diagram-source").textContent).toBe("flowchart TB\n a-->b");
    expect(byLabel("View source").getAttribute("aria-pressed")).toBe("true");
    await click(byLabel("View source"));
    expect(view.$(".ans-svg svg")).not.toBe(null);
    await click(byLabel("Copy diagram source"));
    expect(clipboard).toEqual(["flowchart TB\n a-->b"]);
    expect(view.$(".ans-diagram-note").textContent).toBe("Copied");
  });

  it("says why a diagram could not be drawn, shows its source and offers no export", async () => {
    await figure("broken graph");
    expect(view.$('[role="alert"]').textContent).toBe("Could not draw this diagram: Parse error on line 1");
    expect(view.$(".ans-diagram-source").textContent).toBe("broken graph");
    expect(byLabel("Export SVG").disabled).toBe(true);
    expect(byLabel("Export PNG").disabled).toBe(true);
  });

  it("waits for a source that is still streaming", async () => {
    const road = commandRoad({});
    view.render(<DiagramFigure source="flowchart" pending />);
    await settle();
    expect(view.$("figure").textContent).toBe("Drawing the diagram…");
    expect(view.$("figure").getAttribute("aria-busy")).toBe("true");
    expect(road.calls).toEqual([]);
  });

  it("saves the drawing as a standalone SVG, and over an existing file only from Replace it", async () => {
    const source = "sequenceDiagram\n a->>b: hi";
    const road = commandRoad({
      export_doc: ({ path, overwrite }) => {
        if (!overwrite) throw "/home/u/app/" + path + " already exists";
        return "/home/u/app/" + path;
      },
    });
    await figure(source);
    await click(byLabel("Export SVG"));
    expect(view.$(".export-dialog h2").textContent).toBe("Export this diagram as SVG?");
    const path = diagramFileName(source, "svg");
    expect(path).toBe(`docs/architecture/diagrams/diagram-sequencediagram-${sourceHash(source).toString(36)}.svg`);
    expect(view.$(".export-path input").value).toBe(path);
    await click(findButton("Save"));
    await settle();
    expect(view.$(".export-dialog")).toBe(null);
    expect(view.$(".ans-diagram-note").textContent).toBe(`/home/u/app/${path} already exists`);
    await click(findButton("Replace it"));
    await settle();
    const sent = road.sent("export_doc");
    expect(sent.map((a) => [a.root, a.kind, a.path, a.overwrite])).toEqual([["/home/u/app", "svg", path, false], ["/home/u/app", "svg", path, true]]);
    const content = sent[1].content;
    expect(content.startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" ')).toBe(true);
    expect(content).toMatch(/viewBox="0 0 120.2 40"[^>]*><style>svg \{ font-family: [^;]+; font-size: 13px; \}\nsvg text/);
    expect(content).toContain("svg .edgeLabel rect, svg .labelBkg { fill: #0b0b0c; opacity: 1; }");
    expect(view.$(".ans-diagram-note").textContent).toBe("Saved SVG");
    expect(findButton("Replace it")).toBe(undefined);
  });

  it("saves the drawing where the user chose in the save dialog", async () => {
    const road = commandRoad({ shell_dialog_save: "/home/u/app/docs/pics/flow.svg", export_doc: ({ path }) => "/home/u/app/" + path });
    await figure("flowchart LR\n x-->y");
    await click(byLabel("Export SVG"));
    await click(findButton("Choose location…"));
    await settle();
    expect(road.sent("shell_dialog_save")[0]).toMatchObject({ defaultPath: diagramFileName("flowchart LR\n x-->y", "svg").split("/").pop(), filters: [{ name: "SVG", extensions: ["svg"] }] });
    expect(view.$(".export-path input").value).toBe("docs/pics/flow.svg");
    await click(findButton("Save"));
    await settle();
    expect(road.sent("export_doc").map((a) => [a.kind, a.path])).toEqual([["svg", "docs/pics/flow.svg"]]);
    expect(view.$(".ans-diagram-note").textContent).toBe("Saved SVG");
  });

  it("saves the drawing as a PNG at twice its size, 1600 by 1200 when it has no size of its own", async () => {
    const canvases = [];
    const loaded = [];
    vi.stubGlobal("Image", class {
      naturalWidth = 0;
      naturalHeight = 0;
      set src(url) {
        loaded.push(url);
        setTimeout(() => this.onload());
      }
    });
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function () {
      canvases.push(this);
      return { drawImage: () => {} };
    });
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue("data:image/png;base64,iVBORw0KGgo=");
    const road = commandRoad({ export_png: ({ path }) => "/home/u/app/" + path });
    await figure("classDiagram\n A <|-- B");
    await click(byLabel("Export PNG"));
    expect(view.$(".export-dialog h2").textContent).toBe("Export this diagram as PNG?");
    await click(findButton("Save"));
    await settle();
    expect(road.sent("export_png")).toEqual([{
      root: "/home/u/app", path: diagramFileName("classDiagram\n A <|-- B", "png"), data: "iVBORw0KGgo=", overwrite: false,
    }]);
    expect(canvases.map((c) => [c.width, c.height])).toEqual([[1600, 1200]]);
    expect(loaded[0].startsWith("data:image/svg+xml;charset=utf-8,%3C%3Fxml")).toBe(true);
    expect(view.$(".ans-diagram-note").textContent).toBe("Saved PNG");
    vi.restoreAllMocks();
  });

  it.each([
    ["", 0],
    ["ab", 97 * 31 + 98],
    ["😀", 0xd83d],
    ["a".repeat(40), null],
  ])("hashes the source %j to an unsigned 32-bit number", (source, expected) => {
    const hash = sourceHash(source);
    expect(hash).toBeGreaterThanOrEqual(0);
    expect(hash).toBeLessThan(2 ** 32);
    if (expected !== null) expect(hash).toBe(expected);
    expect(diagramFileName(source, "svg")).toBe(diagramFileName(source, "svg"));
  });

  it.each([
    ["%%{init: {}}%%\n  graph LR\n a-->b", "graph"],
    ["state-Diagram-v2\n [*] --> A", "statediagramv"],
    ["---\ntitle: x\n---\nflowchart TB", "flowchart"],
    ["  \n", "diagram"],
  ])("names the kind of %j %j", (source, kind) => {
    expect(diagramFileName(source, "png")).toMatch(new RegExp(`^docs/architecture/diagrams/diagram-${kind}-[0-9a-z]+\\.png$`));
  });
});

describe("a code block of an answer", () => {
  it("shows its language and copies its code", async () => {
    view.render(<AnswerCodeBlock lang="json" code={'{"a": 1}'} />);
    expect(view.$(".ans-code-lang").textContent).toBe("json");
    expect(view.$("pre").getAttribute("aria-label")).toBe("Code block, json");
    expect(view.$("pre code span")).not.toBe(null);
    await click(byLabel("Copy code"));
    expect(clipboard).toEqual(['{"a": 1}']);
    expect(byLabel("Copy code").textContent).toBe("Copied");
  });

  it("names a block without a language text, and says when the copy failed", async () => {
    vi.stubGlobal("navigator", { clipboard: { writeText: async () => Promise.reject(new Error("denied")) } });
    view.render(<AnswerCodeBlock lang="" code="<b>x</b>" />);
    expect(view.$(".ans-code-lang").textContent).toBe("text");
    expect(view.$("pre code").innerHTML).toBe("&lt;b&gt;x&lt;/b&gt;");
    await click(byLabel("Copy code"));
    expect(byLabel("Copy code").textContent).toBe("Copy failed");
  });
});
