// @vitest-environment jsdom
import { act } from "react";
import { describe, expect } from "vitest";
import { commandRoad, it, settle as wait, useTestRoot } from "../testing/kit.jsx";
import { DesktopView } from "./DesktopView.jsx";

const view = useTestRoot();
const { $, button } = view;
let road;
const sent = (name) => road.sent(name);
const settle = (ms = 30) => wait(ms);
const CWD = "/w/t1";
const SHOT = { window_id: 7, owner: "Notes", title: "Notes", path: "/tmp/captures/notes-1.png", data_url: "data:image/png;base64,AA==" };

function type(text) {
  const input = $(".pv-address");
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("desktop preview", () => {
  it("says where desktop preview is not offered, and offers nothing else", async () => {
    road = commandRoad({});
    view.render(<DesktopView cwd={CWD} active supported={false} />);
    await settle();
    expect(view.host.textContent).toBe("🖥 Desktop preview is macOS-only for now — use Browser to preview a web app.");
    expect(road.calls).toEqual([]);
  });

  it("refuses inline code, launches a script, captures its window once it has one, and stops an app that already ended", async () => {
    let tries = 0;
    road = commandRoad({
      list_desktop_apps: [],
      launch_desktop_app: { pid: 4242, owner: "" },
      capture_desktop_window: () => {
        tries += 1;
        if (tries < 3) throw "Notes is not running with a visible window";
        return SHOT;
      },
      stop_desktop_app: "app already exited",
    });
    view.render(<DesktopView cwd={CWD} active supported />);
    await settle();

    type("python -c 'import app'");
    await act(async () => button("▶ Launch").click());
    expect($(".desktop-status").textContent).toBe("Inline code (`python -c/-e …`) is not allowed — launch a program or a script file.");
    expect(sent("launch_desktop_app")).toEqual([]);

    type("python app.py");
    await act(async () => button("▶ Launch").click());
    await settle();
    expect(sent("launch_desktop_app")).toEqual([{ req: { key: CWD, workspace: CWD, argv: ["python", "app.py"], cwd: null } }]);
    expect(button("Running app").disabled).toBe(true);
    expect($(".pv-stage").textContent).toBe("Looking for the app window…");
    await settle(1600);
    expect(tries).toBe(3);
    expect($(".pv-image").getAttribute("alt")).toBe("Notes window");
    expect(sent("capture_desktop_window")[0]).toEqual({ pid: 4242, owner: "python" });

    await act(async () => button("■ Stop").click());
    await settle();
    expect($(".desktop-status").textContent).toBe("The app had already exited.");
    expect($(".desktop-status").className).toBe("desktop-status");
    expect($(".pv-stage").textContent).toContain("Launch your desktop app, or pick one that is already running");
  });
});
