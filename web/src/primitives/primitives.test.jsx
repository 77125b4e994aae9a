// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, vi } from "vitest";
import { it, useTestRoot } from "../testing/kit.jsx";
import { Tooltip } from "./Tooltip.jsx";
import { placeTooltip } from "./tooltipPlacement.js";
import { opensUpward, useMenuController } from "./useMenuController.js";

const view = { width: 1000, height: 700 };
const box = (left, top, width = 100, height = 30) => ({ left, top, width, height, right: left + width, bottom: top + height });

describe("tooltip placement", () => {
  it.each([
    ["below, centred", box(400, 100), "below", { left: 410, top: 136 }],
    ["above at the window's bottom edge", box(400, 650), "below", { left: 410, top: 604 }],
    ["clamped at the left edge", box(0, 100, 20), "below", { left: 8, top: 136 }],
    ["to the left, centred", box(400, 100), "left", { left: 314, top: 95 }],
  ])("%s", (_, control, side, expected) => {
    expect(placeTooltip(control, { width: 80, height: 40 }, view, side)).toEqual(expected);
  });
});

const page = useTestRoot();
afterEach(() => {
  vi.useRealTimers();
});

describe("Tooltip", () => {
  it("opens after 350 ms of hover, not on a quick pass, and on a disabled control", () => {
    vi.useFakeTimers();
    act(() =>
      page.root.render(
        <Tooltip text="Explains">
          <button disabled title="old">Go</button>
        </Tooltip>,
      ),
    );
    const wrap = page.host.querySelector(".tip-wrap");
    const button = page.host.querySelector("button");
    const description = () => document.getElementById(button.getAttribute("aria-describedby"));
    const tip = () => document.querySelector('[role="tooltip"]');
    expect(wrap.className).toBe("tip-wrap boxed");
    expect(button.hasAttribute("title")).toBe(false);
    // Closed, the control is still described, by a hidden element beside it.
    expect(description().textContent).toBe("Explains");
    expect(description().hidden).toBe(true);
    expect(tip()).toBeNull();
    act(() => wrap.dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    act(() => vi.advanceTimersByTime(200));
    act(() => wrap.dispatchEvent(new MouseEvent("mouseout", { bubbles: true })));
    act(() => vi.advanceTimersByTime(400));
    expect(tip()).toBeNull();
    act(() => wrap.dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    act(() => vi.advanceTimersByTime(350));
    // Open, it is drawn in the page's tooltip layer, which keeps it from laying out the whole page,
    // and it is what the control's description points at.
    expect(tip().className).toBe("tip open");
    expect(tip().parentElement.id).toBe("tip-layer");
    expect(tip().parentElement.parentElement).toBe(document.body);
    expect(description()).toBe(tip());
    expect(tip().textContent).toBe("Explains");
    act(() => wrap.dispatchEvent(new MouseEvent("mouseout", { bubbles: true })));
    expect(tip()).toBeNull();
    expect(description().hidden).toBe(true);
  });
});

function Menu() {
  const m = useMenuController();
  return (
    <div>
      <button id="outside">outside</button>
      <div ref={m.containerRef}>
        <button ref={m.triggerRef} onClick={m.toggle} onKeyDown={m.onTriggerKeyDown}>
          Theme
        </button>
        {m.open && (
          <div role="menu" ref={m.menuRef} onKeyDown={m.onMenuKeyDown}>
            <button role="menuitemradio" aria-checked="false">Light</button>
            <button role="menuitemradio" aria-checked="true">Dark</button>
            <button role="menuitemradio" aria-checked="false">High contrast</button>
          </div>
        )}
      </div>
    </div>
  );
}

const key = (target, k) => act(() => target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

describe("menu controller", () => {
  it("focuses the checked item, wraps at the ends and returns focus on Escape", () => {
    act(() => page.root.render(<Menu />));
    const trigger = page.host.querySelector("button:not(#outside)");
    act(() => trigger.click());
    expect(document.activeElement.textContent).toBe("Dark");
    key(document.activeElement, "ArrowDown");
    key(document.activeElement, "ArrowDown");
    expect(document.activeElement.textContent).toBe("Light");
    key(document.activeElement, "End");
    expect(document.activeElement.textContent).toBe("High contrast");
    key(document.activeElement, "Escape");
    expect(page.host.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it("closes on Escape outside without pulling the focus back, and on a press outside", () => {
    act(() => page.root.render(<Menu />));
    const trigger = page.host.querySelector("button:not(#outside)");
    const outside = page.host.querySelector("#outside");
    key(trigger, "ArrowDown");
    expect(page.host.querySelector('[role="menu"]')).not.toBeNull();
    outside.focus();
    key(outside, "Escape");
    expect(page.host.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(outside);
    act(() => trigger.click());
    act(() => outside.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(page.host.querySelector('[role="menu"]')).toBeNull();
  });
});

describe("menu placement", () => {
  // A trigger 30 px high in a window 600 px high; the menu is 100 px high.
  it.each([
    ["room below", 100, false],
    ["near the bottom, more room above", 540, true],
    ["near the top, no room either way but more below", 20, false],
  ])("%s", (_, top, up) => {
    expect(opensUpward({ top, bottom: top + 30 }, 100, 600)).toBe(up);
  });
});
