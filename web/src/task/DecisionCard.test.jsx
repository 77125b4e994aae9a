// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { DecisionCard } from "./DecisionCard.jsx";
import { it, useTestRoot } from "../testing/kit.jsx";

const view = useTestRoot();

const decision = (over = {}) => ({
  id: "d-1x", header: "Storage", question: "Where should sessions live?", category: "product_choice", multiSelect: false,
  options: [{ label: "Memory", recommended: true }, { label: "Disk", description: "Survives restarts" }], ...over,
});
const option = (label) => [...view.host.querySelectorAll(".dc-option")].find((b) => b.querySelector(".dc-label").textContent === label);
const send = () => view.button("Send");

describe("the decision card", () => {
  it("sends a single choice at once and then waits for the agent", async () => {
    const onAnswer = vi.fn(() => Promise.resolve());
    view.render((<DecisionCard decision={decision()} onAnswer={onAnswer} />));
    // The head names the decision; the agent's id for it is no part of that name.
    expect([...view.host.querySelectorAll(".dc-head strong, .dc-head .dc-cat")].map((e) => e.textContent)).toEqual(["Storage", " · product choice"]);
    expect(view.host.querySelector(".dc-head [hidden]").textContent).toBe("Decision D-D1X");
    expect(view.host.querySelector(".decision-card").dataset.ref).toBe("D-D1X");
    await act(async () => option("Disk").click());
    expect(onAnswer).toHaveBeenCalledWith("d-1x", [1], undefined);
    expect(view.host.textContent).toContain("Answer sent — waiting for the agent…");
    expect(option("Memory").disabled).toBe(true);
  });

  it("collects several picks, keeps Send off until something is picked, and unlocks after a failure", async () => {
    const onAnswer = vi.fn(() => Promise.reject("not delivered"));
    view.render((<DecisionCard decision={decision({ multiSelect: true })} onAnswer={onAnswer} />));
    expect(view.host.querySelector(".dc-question").textContent).toBe("Where should sessions live? (pick one or more)");
    expect(send().disabled).toBe(true);
    act(() => option("Disk").click());
    act(() => option("Memory").click());
    await act(async () => send().click());
    expect(onAnswer).toHaveBeenCalledWith("d-1x", [0, 1], undefined);
    expect(send().disabled).toBe(false);
  });
});
