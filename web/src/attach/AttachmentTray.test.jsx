// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, vi } from "vitest";
import { commandRoad, it, useTestRoot } from "../testing/kit.jsx";
import { AttachButton, AttachmentTray } from "./AttachmentTray.jsx";
import { useAttachmentTray } from "./useAttachmentTray.js";

const view = useTestRoot();

function Host({ name }) {
  const tray = useAttachmentTray();
  return (
    <div className={"host " + name} {...tray.targetProps}>
      <AttachmentTray tray={tray} />
      <input className="field" {...tray.fieldProps} />
      <AttachButton tray={tray} />
    </div>
  );
}

const host = (name) => view.host.querySelector(".host." + name);
const chips = (name) => [...host(name).querySelectorAll(".attach-label")].map((chip) => chip.textContent);
const flush = () => act(async () => {});
const drop = (paths, position) => act(() => window.__ostley_dispatch("shell-files-dropped", { paths, position }));

// The shell answers every command with nothing.
beforeEach(() => {
  commandRoad({});
});
afterEach(() => {
  delete document.elementFromPoint;
  vi.unstubAllGlobals();
});

describe("dropped paths", () => {
  it("go to the tray under the point, in CSS pixels, else to the tray whose field had focus last", async () => {
    view.render(<><Host name="a" /><Host name="b" /></>);
    await flush();
    vi.stubGlobal("devicePixelRatio", 2);
    const points = [];
    document.elementFromPoint = (x, y) => {
      points.push([x, y]);
      return host("b").querySelector(".field");
    };
    drop(["/home/u/shot.png"], { x: 300, y: 120 });
    expect(points).toEqual([[150, 60]]);
    expect(chips("b")).toEqual(["shot.png · image"]);
    expect(chips("a")).toEqual([]);

    act(() => host("a").querySelector(".field").focus());
    document.elementFromPoint = () => view.host;
    drop(["C:\\notes\\plan.md"], { x: 10, y: 10 });
    drop(["/tmp/clip.mp4"], { x: -1, y: -1 });
    expect(chips("a")).toEqual(["plan.md · document", "clip.mp4 · video"]);
    expect(chips("b")).toEqual(["shot.png · image"]);
  });

  it("are refused as a whole when the message would break a limit, until a chip is removed", async () => {
    view.render(<Host name="a" />);
    await flush();
    act(() => host("a").querySelector(".field").focus());
    drop(["/v/one.mp4"], { x: -1, y: -1 });
    drop(["/v/two.mp4", "/v/notes.txt"], { x: -1, y: -1 });
    expect(chips("a")).toEqual(["one.mp4 · video"]);
    expect(host("a").querySelector("[role=alert]").textContent).toBe("At most 1 video per message");
    act(() => host("a").querySelector("[aria-label='Remove one.mp4']").click());
    expect(host("a").querySelector("[role=alert]")).toBeNull();
    drop(["/v/two.mp4"], { x: -1, y: -1 });
    expect(chips("a")).toEqual(["two.mp4 · video"]);
  });

  it("win over the same files seen by the page's own drop event", async () => {
    view.render(<Host name="a" />);
    await flush();
    act(() => host("a").querySelector(".field").focus());
    // jsdom's File can't give its bytes; the webview's can, as this stand-in does.
    const file = { name: "shot.png", type: "image/png", size: 2048, arrayBuffer: async () => new ArrayBuffer(2048) };
    const dataTransfer = { files: [file], types: ["Files"] };
    const domDrop = () => act(async () => {
      host("a").dispatchEvent(Object.assign(new Event("drop", { bubbles: true, cancelable: true }), { dataTransfer }));
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    await domDrop();
    expect(chips("a")).toEqual(["shot.png · image · 2 KB"]);
    drop(["/home/u/shot.png"], { x: -1, y: -1 });
    expect(chips("a")).toEqual(["shot.png · image"]);
    await domDrop();
    expect(chips("a")).toEqual(["shot.png · image"]);
  });
});
