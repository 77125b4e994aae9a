// @vitest-environment jsdom
import { describe, expect } from "vitest";
import { commandRoad, it, pageForEachTest, WithPrefs } from "../testing/kit.jsx";
import { decisionTime, rungValue } from "./routingLadder.js";
import { RoutingView } from "./RoutingView.jsx";

describe("the Routing view", () => {
  const page = pageForEachTest();

  it.each([
    ["voice_model", null, "— raw text (no rewrite)"],
    ["voice_model", "off", "off — raw text"],
    ["ask_model", "auto", "auto — gateway routes it"],
    ["think", null, "— passthrough"],
    ["council_members", ["a", "b"], "a, b"],
    ["council_members", [], "—"],
    ["flow_roles", { implementer: "x" }, "implementer=x"],
    ["flow_roles", {}, "— (role fallbacks)"],
    ["risk_threshold", 0.7, "0.7"],
  ])("words %s = %j", (key, value, words) => expect(rungValue(key, value)).toBe(words));

  it("shows the ladder with its layers and blast tiers, and reads the decisions only when their tab opens", async () => {
    const road = commandRoad({
      gateway_get: ({ path }) => {
        if (path === "/v1/routing/effective") return JSON.stringify({ layers_applied: ["yaml", "org"], tiers: [
          { key: "trivial", value: "mini", source: "yaml" }, { key: "substantive", value: "big", source: "org" }, { key: "custom_tier", value: null, source: "platform" }] });
        if (path === "/v1/routing/decisions") return JSON.stringify({ decisions: [{ at: "2026-12-16T10:11:12Z", requested: "auto", routed: true, served: "big", reason: "blast", status: "ok" }] });
        throw new Error('gateway 403: {"detail":"admins only"}');
      },
    });
    await page.render(<WithPrefs><RoutingView /></WithPrefs>);
    expect([...page.host.querySelectorAll(".rt-layer.is-on")].map((l) => l.textContent)).toEqual(["yaml", "org"]);
    const rungs = [...page.host.querySelectorAll(".rt-rung")];
    expect(rungs.map((r) => r.querySelector(".rt-label").textContent)).toEqual(["Trivial", "Substantive", "custom_tier"]);
    expect(rungs[1].classList.contains("is-blast")).toBe(true);
    expect(road.calls.some(([, a]) => a.path === "/v1/routing/decisions")).toBe(false);
    await page.click(page.button("Decision feed"));
    expect(page.host.querySelector(".rt-decision.is-routed").textContent).toBe("10:11:12 auto → big blast ok");
    expect(decisionTime("2026-12-16T10:11:12Z")).toBe("10:11:12");
  });
});
