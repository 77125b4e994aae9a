// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect } from "vitest";
import { commandRoad, it, settle as wait, useTestRoot } from "../testing/kit.jsx";
import { PreviewPane } from "./PreviewPane.jsx";
import { runningPreviewServers } from "./servers.js";

const view = useTestRoot();
const { $, button } = view;
let road;
const sent = (name) => road.sent(name);
const settle = (ms = 30) => wait(ms);
const pressed = () => [...view.host.querySelectorAll(".pmode")].filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.textContent);
const click = (element) => act(() => element.click());

const CWD = "/w/t1";
const WEB = { dir: CWD + "/web", serve: "npm run dev", url: "http://localhost:5173" };
const NOTHING = { detect_web: null, detect_desktop: null, desktop_supported: false };

async function mount(table, props = {}) {
  road = commandRoad({ ...NOTHING, nav_guard_frame: null, stop_web: null, list_task_artifacts: [], ...table });
  view.render(<PreviewPane cwd={CWD} active taskId="t1" desktop={false} {...props} />);
  await settle();
}

beforeEach(() => {
  localStorage.clear();
  for (const server of runningPreviewServers.list()) runningPreviewServers.remove(server.key);
});

describe("mode choice", () => {
  it("keeps a stored browser choice when detection later finds a desktop app", async () => {
    localStorage.setItem("nestrel-ostley-preview-mode:t1", "browser");
    await mount({ detect_desktop: "electron", desktop_supported: true });
    expect(pressed()).toEqual(["Browser"]);
    expect(button("Desktop app")).toBeTruthy();
  });

  it("moves from files to browser when a web app turns up, and not back when it goes", async () => {
    await mount({});
    expect(pressed()).toEqual(["Files"]);
    road = commandRoad({ ...NOTHING, detect_web: WEB, nav_guard_frame: null, stop_web: null, detect_desktop: null });
    view.render(<PreviewPane cwd={CWD} active taskId="t1" desktop={false} refresh={1} />);
    await settle();
    expect(pressed()).toEqual(["Browser"]);
    road = commandRoad({ ...NOTHING, nav_guard_frame: null, stop_web: null });
    view.render(<PreviewPane cwd={CWD} active taskId="t1" desktop={false} refresh={2} />);
    await settle();
    expect(pressed()).toEqual(["Browser"]);
    expect(localStorage.getItem("nestrel-ostley-preview-mode:t1")).toBeNull();
  });

  it("follows a browse request once: a rebuilt pane given the same request stays on the user's later choice", async () => {
    const browse = { url: "http://localhost:4000/docs", n: 1 };
    await mount({}, { browse, taskId: "t-browse" });
    expect(pressed()).toEqual(["Browser"]);
    expect($(".preview-browser").getAttribute("src")).toBe("http://localhost:4000/docs");
    await click(button("Files"));
    view.render(<div />);
    view.render(<PreviewPane cwd={CWD} active taskId="t-browse" desktop={false} browse={browse} />);
    await settle();
    expect(pressed()).toEqual(["Files"]);
  });
});

describe("browser", () => {
  it("runs the detected dev server, lists it, reads its logs, stops it, and tells the guard of the frame in pairs", async () => {
    await mount({ detect_web: WEB, serve_web: "http://localhost:5173", web_logs: "VITE ready in 120 ms" });
    const frame = $(".preview-browser");
    expect(frame.getAttribute("src")).toBe(WEB.url);
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts allow-forms allow-same-origin allow-popups");
    expect(sent("nav_guard_frame")).toEqual([{ open: true }]);

    await click(button("▶ Run"));
    await settle();
    expect(sent("serve_web")).toEqual([{ key: CWD, ...WEB }]);
    expect(runningPreviewServers.list()).toEqual([{ key: CWD, url: WEB.url, label: "Dev server", taskId: "t1" }]);
    expect($(".pv-logs").textContent).toContain("dev server logs · live");
    expect($(".pv-logs-body").textContent).toBe("VITE ready in 120 ms");

    await click(button("■ Stop"));
    await settle();
    expect(sent("stop_web")).toEqual([{ key: CWD }]);
    expect(runningPreviewServers.list()).toEqual([]);
    expect(button("▶ Run")).toBeTruthy();

    view.render(<div />);
    await settle();
    expect(sent("nav_guard_frame")).toEqual([{ open: true }, { open: false }]);
    expect(sent("stop_web")).toHaveLength(2);
  });

  it("draws the live frame only once the navigation guard has heard of it", async () => {
    let heard;
    await mount({ nav_guard_frame: () => new Promise((resolve) => (heard = resolve)) }, { browse: { url: "http://127.0.0.1:5173/", n: 1 } });
    expect(sent("nav_guard_frame")).toEqual([{ open: true }]);
    expect($(".preview-browser")).toBeNull();
    await act(async () => heard(null));
    expect($(".preview-browser").getAttribute("src")).toBe("http://127.0.0.1:5173/");
  });

  it("stops a server that comes up after the view went, and leaves it off the running list", async () => {
    let up;
    await mount({ detect_web: WEB, serve_web: () => new Promise((done) => (up = done)), web_logs: "" });
    await click(button("▶ Run"));
    view.render(<div />);
    await settle();
    expect(sent("stop_web")).toHaveLength(1);
    await act(async () => up(WEB.url));
    await settle();
    expect(sent("stop_web")).toHaveLength(2);
    expect(runningPreviewServers.list()).toEqual([]);
  });

  it("offers the Node.js fix when the server cannot start without it, then runs again", async () => {
    let tries = 0;
    await mount({
      detect_web: WEB,
      serve_web: () => {
        tries += 1;
        if (tries === 1) throw "Node.js not found — install it from nodejs.org, then try again.";
        return WEB.url;
      },
      run_toolchain_fix: null,
      web_logs: "",
    });
    await click(button("▶ Run"));
    await settle();
    expect($(".pv-logs-body").textContent).toBe("Node.js not found — install it from nodejs.org, then try again.");
    await click(button("Fix it"));
    await settle();
    expect(sent("run_toolchain_fix")).toEqual([{ cwd: WEB.dir, tool: "node" }]);
    expect(sent("serve_web")).toHaveLength(2);
    expect(button("■ Stop")).toBeTruthy();
  });
});

describe("files", () => {
  const art = (name, extra) => ({ path: `${CWD}/${name}`, name, kind: "markdown", mtime_ms: 1, authored: true, stock: false, ...extra });

  it("shows the newest authored page on the preview scheme in a frame without permissions", async () => {
    await mount({
      list_task_artifacts: [art("notes.md", { mtime_ms: 1 }), art("report.html", { kind: "html", mtime_ms: 2 })],
      preview_page: { token: "ab12", rel: "out dir/report.html" },
    });
    expect(sent("list_task_artifacts")).toEqual([{ cwd: CWD, touched: [], taskId: "t1" }]);
    const frame = $(".preview-frame");
    expect(frame.getAttribute("src")).toBe("vemra-preview://localhost/ab12/out%20dir/report.html");
    expect(frame.getAttribute("sandbox")).toBe("");
    expect([...view.host.querySelectorAll(".preview-row")].map((r) => r.textContent)).toEqual(["🌐report.htmlhtml", "📃notes.mdmarkdown"]);
  });

  it("moves through the rows with the arrow keys, showing each one reached", async () => {
    await mount({
      list_task_artifacts: [art("a.md", { mtime_ms: 3 }), art("b.md", { mtime_ms: 2 }), art("c.md", { mtime_ms: 1 })],
      read_artifact: ({ path }) => ({ kind: "markdown", data_url: "data:text/markdown," + encodeURIComponent("# " + path.split("/").pop()), truncated: false }),
    });
    const rows = [...view.host.querySelectorAll(".preview-row")];
    rows[0].focus();
    const key = (name) => act(() => document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true })));
    await key("ArrowDown");
    await settle();
    expect(document.activeElement).toBe(rows[1]);
    expect($(".pv-stage .md").textContent.trim()).toBe("b.md");
    await key("End");
    await key("ArrowDown");
    await settle();
    expect(rows[2].getAttribute("aria-pressed")).toBe("true");
    await key("Home");
    expect(document.activeElement).toBe(rows[0]);
  });

  it("shows a placeholder for a file being written, then a listing failure in words", async () => {
    const generated = { files: [{ path: "docs/plan.md", status: "writing", toolId: "w1" }], openChanges: ["w1"] };
    await mount({ list_task_artifacts: () => { throw "the task folder is gone"; } }, { generated });
    expect($(".pv-head").textContent).toBe("Writing now · 1");
    expect($(".pv-stage").textContent).toBe("Could not preview: the task folder is gone");
  });

  it("says nothing was generated yet, with a way to the project's files", async () => {
    let shown = 0;
    await mount({}, { onShowProject: () => (shown += 1) });
    expect($(".pv-empty").textContent).toContain("Nothing generated yet — files appear here as the agent writes them");
    await click(button("Show project files"));
    expect(shown).toBe(1);
  });
});
