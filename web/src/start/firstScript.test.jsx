// @vitest-environment jsdom
import { Profiler } from "react";
import { beforeEach, describe, expect, vi } from "vitest";
import { commandRoad, it, pageForEachTest, settle, SIGNED_IN } from "../testing/kit.jsx";
import { loadScreens } from "../shell/screens.jsx";

// The shell's chunk arrives only when the test lets it, as it would over a slow start.
const shellChunk = vi.hoisted(() => {
  let open;
  const arrived = new Promise((resolve) => (open = resolve));
  return { arrived, open };
});
vi.mock("../shell/PageRoot.jsx", async (importOriginal) => {
  const real = await importOriginal();
  await shellChunk.arrived;
  return real;
});

const { App } = await import("../App.jsx");

describe("the page's first script", () => {
  const page = pageForEachTest();
  beforeEach(async () => {
    localStorage.clear();
    window.location.hash = "";
    await loadScreens();
  });

  it("draws the wait for the stored key until the shell's chunk is here, then the shell, and never a blank frame", async () => {
    commandRoad({ credentials_status: SIGNED_IN, list_projects: "[]", history_list: [] });
    const frames = [];
    const note = () => {
      const host = page.host;
      frames.push(host.querySelector(".v2-shell") ? "shell" : host.querySelector(".keychain-wait") ? "key wait" : "other: " + host.innerHTML);
    };
    await page.render(<Profiler id="page" onRender={note}><App /></Profiler>);
    await settle(50);
    expect(frames.length).toBeGreaterThan(0);
    expect(new Set(frames)).toEqual(new Set(["key wait"]));
    expect(page.$(".keychain-wait").textContent).toBe("…");

    shellChunk.open();
    // The shell's modules load only now, which in a test takes its time.
    for (let tries = 0; tries < 400 && frames.at(-1) !== "shell"; tries++) await settle(50);
    expect(frames.at(-1)).toBe("shell");
    expect(frames.filter((frame) => frame !== "shell" && frame !== "key wait")).toEqual([]);
  });
});
