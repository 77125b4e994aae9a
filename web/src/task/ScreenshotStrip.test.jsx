// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, vi } from "vitest";
import { installFakeShell, it } from "../testing/kit.jsx";
import { newChat } from "../tasks/chat.js";
import { ScreenshotStrip } from "./ScreenshotStrip.jsx";
import { Transcript } from "./Transcript.jsx";
import { useTestRoot } from "../testing/kit.jsx";

const view = useTestRoot();
afterEach(() => vi.unstubAllGlobals());

const image = (rel, name = rel.slice(rel.lastIndexOf("/") + 1)) => ({ path: "/w/" + rel, name, mtime_ms: 1 });
const IMAGES = [
  image("screenshots/home-page.png"),
  image("docs/screenshot_login.png"),
  image("screenshots/flow.svg"),
  image("public/screenshot-hero.png"),
  image("test-results/cart--empty.png"),
];
const urlOf = (path) => "data:image/png;base64," + btoa(path);

function shell(extra = {}) {
  return installFakeShell({
    list_task_images: () => IMAGES,
    read_image_data_url: ({ path }) => urlOf(path),
    ...extra,
  });
}
const settle = () => act(() => new Promise((r) => setTimeout(r, 20)));
const asked = (calls, cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const thumbs = () => [...view.host.querySelectorAll(".shot-thumb")];
const dialog = () => document.querySelector('[role="dialog"]');
const press = (key, options = {}) =>
  act(() => document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, ...options })));
const byLabel = (label) => document.querySelector(`[aria-label="${label}"]`);

describe("the screenshot strip", () => {
  it("shows the screenshot-like images and asks for each one's data URL once", async () => {
    const { calls } = shell();
    view.render(<ScreenshotStrip cwd="/w" verdict="validated" refresh={0} />);
    await settle();
    expect(view.host.querySelector(".shot-title").textContent).toBe("📸 3 screenshots — click to view");
    expect(thumbs().map((t) => t.querySelector(".shot-name").textContent)).toEqual(["home-page.png", "screenshot_login.png", "cart--empty.png"]);
    expect(thumbs()[0].querySelector("img").getAttribute("src")).toBe(urlOf("/w/screenshots/home-page.png"));
    expect(thumbs()[0].querySelector("img").getAttribute("loading")).toBe("lazy");

    view.render(<ScreenshotStrip cwd="/w" verdict="validated" refresh={1} />);
    await settle();
    act(() => thumbs()[1].click());
    await settle();
    expect(asked(calls, "list_task_images")).toEqual([{ cwd: "/w" }, { cwd: "/w" }]);
    expect(asked(calls, "read_image_data_url").map((a) => a.path).sort()).toEqual(
      ["/w/docs/screenshot_login.png", "/w/screenshots/home-page.png", "/w/test-results/cart--empty.png"],
    );
    expect(asked(calls, "read_image_data_url").every((a) => a.cwd === "/w")).toBe(true);
  });

  it("leaves out images that fail and is absent when the listing fails or is not a list", async () => {
    shell({ read_image_data_url: ({ path }) => { if (path.includes("login")) throw "image too large"; return urlOf(path); } });
    view.render(<ScreenshotStrip cwd="/w" refresh={0} />);
    await settle();
    expect(view.host.querySelector(".shot-title").textContent).toBe("📸 2 screenshots — click to view");
    expect(view.host.textContent).not.toContain("too large");

    for (const listing of [() => { throw "no folder"; }, () => ({ images: IMAGES }), () => []]) {
      shell({ list_task_images: listing });
      view.render(<ScreenshotStrip cwd={"/other" + Math.random()} refresh={0} />);
      await settle();
      expect(view.host.querySelector(".shot-strip")).toBe(null);
    }
  });

  it("browses without wrapping, cycles the focus, and hands it back to the thumbnail on Escape", async () => {
    shell();
    view.render(<ScreenshotStrip cwd="/w" verdict="failed" refresh={0} />);
    await settle();
    const last = thumbs()[2];
    last.focus();
    act(() => last.click());
    await settle();
    expect(document.activeElement).toBe(dialog());
    expect(dialog().getAttribute("aria-label")).toBe("Screenshot viewer");
    // Drawn at the page's top, not inside the strip: it covers the whole window.
    expect(view.host.contains(dialog())).toBe(false);
    expect(document.querySelector(".shot-caption").textContent).toBe("Cart empty");
    expect(document.querySelector(".shot-chip").textContent).toBe("✗ Validation failed");
    expect(document.querySelector(".shot-position").textContent).toBe("3 / 3");
    expect(byLabel("Next screenshot").getAttribute("aria-disabled")).toBe("true");
    expect(document.querySelector(".shot-full").getAttribute("alt")).toBe("Screenshot: Cart empty");

    press("ArrowRight");
    expect(document.querySelector(".shot-position").textContent).toBe("3 / 3");
    act(() => byLabel("Next screenshot").click());
    expect(document.querySelector(".shot-position").textContent).toBe("3 / 3");
    press("ArrowLeft");
    expect(document.querySelector(".shot-position").textContent).toBe("2 / 3");
    press("Home");
    expect(document.querySelector(".shot-position").textContent).toBe("1 / 3");
    expect(byLabel("Previous screenshot").getAttribute("aria-disabled")).toBe("true");
    press("ArrowLeft");
    expect(document.querySelector(".shot-position").textContent).toBe("1 / 3");
    press("End");
    expect(document.querySelector(".shot-position").textContent).toBe("3 / 3");
    expect(document.querySelector(".shot-foot").textContent).toBe("cart--empty.png← → browse · Home / End · Esc close");

    const buttons = [byLabel("Close viewer"), byLabel("Previous screenshot"), byLabel("Next screenshot")];
    press("Tab");
    expect(document.activeElement).toBe(buttons[0]);
    press("Tab");
    press("Tab");
    expect(document.activeElement).toBe(buttons[2]);
    press("Tab");
    expect(document.activeElement).toBe(buttons[0]);
    press("Tab", { shiftKey: true });
    expect(document.activeElement).toBe(buttons[2]);

    press("Escape");
    expect(dialog()).toBe(null);
    expect(document.activeElement).toBe(last);
  });

  it("closes on a click outside the viewer's box, not inside it", async () => {
    shell();
    view.render(<ScreenshotStrip cwd="/w" refresh={0} />);
    await settle();
    act(() => thumbs()[0].click());
    expect(document.querySelector(".shot-chip").textContent).toBe("Not validated yet");
    act(() => document.querySelector(".shot-full").click());
    expect(dialog()).not.toBe(null);
    act(() => document.querySelector(".modal-backdrop").click());
    expect(dialog()).toBe(null);
    expect(document.activeElement).toBe(thumbs()[0]);
  });
});

describe("the strip in the transcript", () => {
  const task = (chat, over = {}) => ({ id: "t1", prompt: "p", cwd: "/w", workspace: "/w", exitCode: null, chat, ...over });
  const draw = (t, props = {}) =>
    view.render(<Transcript task={t} running onSend={() => {}} onApprove={() => {}} onContinue={() => {}} {...props} />);

  it("reads the images again at each turn end and for a new folder, between the log and the composer", async () => {
    const { calls } = shell();
    // No entries: the Markdown sanitizer needs the real window, which the fake shell stands in for.
    const busy = { ...newChat("p"), items: [], idle: false };
    draw(task(busy), { aboveComposer: <p className="jobs-indicator">jobs</p>, liveCards: <p className="par-card">lane</p> });
    await settle();
    expect(asked(calls, "list_task_images")).toEqual([{ cwd: "/w" }]);
    const order = [...view.host.querySelector(".transcript").children].map((el) => el.className);
    expect(order).toEqual(["transcript-log", "shot-strip", "jobs-indicator", expect.stringContaining("reply-composer")]);
    expect(view.host.querySelector(".transcript-log .par-card")).not.toBe(null);

    draw(task({ ...busy, idle: true }));
    await settle();
    draw(task({ ...busy, idle: true, items: [...busy.items] }));
    await settle();
    expect(asked(calls, "list_task_images")).toHaveLength(2);
    draw(task(busy));
    draw(task({ ...busy, idle: true }));
    await settle();
    expect(asked(calls, "list_task_images")).toHaveLength(3);

    draw(task({ ...busy, idle: true }, { workspace: "/w/.nestrel/worktrees/t1" }));
    await settle();
    expect(asked(calls, "list_task_images").at(-1)).toEqual({ cwd: "/w/.nestrel/worktrees/t1" });
  });
});
