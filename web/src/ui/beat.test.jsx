// @vitest-environment jsdom
// Running dots drawn at different moments pulse on one beat, so that the page repaints them together.
import { act } from "react";
import { describe, expect } from "vitest";
import { it, useTestRoot } from "../testing/kit.jsx";
import { BeatDot } from "./beat.jsx";
import { TaskStatusMark } from "./TaskStatusMark.jsx";

const view = useTestRoot();
const RUNNING = { tone: "run", label: "Running" };

// The element's animations as WebKit keeps them: its pulse began when it was drawn, a second one later.
function started(dot, at) {
  const animations = [{ animationName: "pulse", startTime: at }, { animationName: "skel", startTime: at }];
  dot.getAnimations = () => animations;
  return animations;
}

function begin(dot, animationName) {
  const event = new Event("animationstart", { bubbles: true });
  event.animationName = animationName;
  act(() => dot.dispatchEvent(event));
}

describe("the running dots' beat", () => {
  it.each([
    ["a compact status mark", <TaskStatusMark mark={RUNNING} compact />],
    ["a status mark with its label", <TaskStatusMark mark={RUNNING} />],
    ["the live row's dot", <BeatDot className="dot run" aria-hidden="true" />],
  ])("%s starts its pulse at the page's beat, whenever it was drawn", async (_, element) => {
    await view.render(element);
    const dot = view.host.querySelector(".dot.run");
    const [pulse, other] = started(dot, 1234.5);
    begin(dot, "pulse");
    expect(pulse.startTime).toBe(0);
    // Only the pulse keeps the beat; another animation of the element is its own.
    expect(other.startTime).toBe(1234.5);
  });

  it("leaves the pulse alone when another animation of the dot begins", async () => {
    await view.render(<BeatDot className="dot run" />);
    const dot = view.host.querySelector(".dot");
    const [pulse] = started(dot, 800);
    begin(dot, "skel");
    expect(pulse.startTime).toBe(800);
  });
});
