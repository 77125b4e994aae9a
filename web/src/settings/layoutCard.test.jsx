// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect } from "vitest";
import { UI_MODE_EVENT, UI_MODE_KEY } from "../shell/uiMode.js";
import { it, pageForEachTest } from "../testing/kit.jsx";
import { LayoutCard } from "./LayoutCard.jsx";

describe("the Layout card", () => {
  const page = pageForEachTest();
  beforeEach(() => localStorage.clear());
  const box = () => page.$("input[type=checkbox]");

  it("shows its title, box and note without any page context", async () => {
    await page.render(<LayoutCard />);
    expect(page.$("h3").textContent).toBe("Layout");
    expect(page.$("label").textContent).toBe("Use classic layout");
    expect(page.$("p").textContent).toBe(
      "The previous Ostley layout, kept for one release while the new one settles in. Your projects, tasks and settings are the same in both.");
    expect(box().checked).toBe(false);
  });

  it("writes the layout the root reads and tells it, each way", async () => {
    const told = [];
    const listen = () => told.push(localStorage.getItem(UI_MODE_KEY));
    window.addEventListener(UI_MODE_EVENT, listen);
    try {
      await page.render(<LayoutCard />);
      await page.click(box());
      expect(localStorage.getItem(UI_MODE_KEY)).toBe("classic");
      expect(box().checked).toBe(true);
      await page.click(box());
      expect(localStorage.getItem(UI_MODE_KEY)).toBe("v2");
      expect(box().checked).toBe(false);
      expect(told).toEqual(["classic", "v2"]);
    } finally {
      window.removeEventListener(UI_MODE_EVENT, listen);
    }
  });

  it("is checked in the classic layout, and follows a change made elsewhere on the page", async () => {
    localStorage.setItem(UI_MODE_KEY, "classic");
    await page.render(<LayoutCard />);
    expect(box().checked).toBe(true);
    localStorage.setItem(UI_MODE_KEY, "anything");
    await act(async () => window.dispatchEvent(new Event(UI_MODE_EVENT)));
    expect(box().checked).toBe(false);
  });
});
