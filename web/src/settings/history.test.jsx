// @vitest-environment jsdom
import { describe, expect } from "vitest";
import { commandRoad, flush, it, pageForEachTest, WithPrefs } from "../testing/kit.jsx";
import { SessionHistoryCards } from "./HistoryCards.jsx";
import { confidenceLine, triageItems } from "./historyCards.js";

const ON = { org: { history_enabled: true, full_capture: true }, user: { history_enabled: true, full_capture: false },
  effective: { history_enabled: true, full_capture: false }, can_edit_org: false };
const ITEM = { id: "tri_1", label: "stuck", status: "open", session_id: "ses_abc", confidence: 0.82, source: "heuristic",
  low_confidence: true, occurrences: 3, updated_at: "2026-12-01T10:00:00Z", signals: ["tool errors"], context: "npm test failed" };

function service({ settings = ON, post, items = [ITEM] } = {}) {
  return commandRoad({
    gateway_get: ({ path }) => {
      if (path === "/v1/history/settings") return JSON.stringify(settings);
      if (path.startsWith("/v1/history/triage?status=")) return JSON.stringify({ items: path.endsWith("open") ? items : [] });
      throw new Error("path not allowed: " + path);
    },
    gateway_post: post ?? (() => "{}"),
  });
}

const label = (host, text) => [...host.querySelectorAll("label")].find((l) => l.textContent.startsWith(text)).querySelector("input");

describe("session history and health", () => {
  const page = pageForEachTest();

  it("lists the open items the service triaged, skipping unknown labels, and resolves one", async () => {
    const road = service({ items: [ITEM, { id: "tri_2", label: "happy" }] });
    await page.render(<WithPrefs><SessionHistoryCards /></WithPrefs>);
    expect(page.host.textContent).toContain("Session history is enabled for your org. Full-content capture is allowed.");
    expect(page.host.querySelectorAll(".triage-item")).toHaveLength(1);
    const item = page.host.querySelector(".triage-item").textContent;
    expect(item).toContain("Blocked — tools or tests keep failing");
    expect(item).toContain("82% · heuristic (low confidence)");
    expect(item).toContain("seen ×3");
    await page.click(page.button("Resolve"));
    expect(road.calls.find(([n]) => n === "gateway_post")[1]).toEqual({ path: "/v1/history/triage/tri_1/resolve", body: "{}" });
    await page.click(page.button("Resolved"));
    expect(page.host.textContent).toContain("No resolved items — nothing needs attention.");
  });

  it("turns capture off at once, disabling the excerpts, and restores the settings when the post fails", async () => {
    const road = service({ post: () => { throw new Error('gateway 503: {"detail":{"code":"down","message":"History is resting."}}'); } });
    await page.render(<WithPrefs><SessionHistoryCards /></WithPrefs>);
    const mine = label(page.host, "Capture my session history");
    road.calls.length = 0;
    await page.click(mine);
    expect(road.calls[0]).toEqual(["gateway_post", { path: "/v1/history/settings", body: '{"scope":"user","history_enabled":false}' }]);
    await flush();
    expect(label(page.host, "Capture my session history").checked).toBe(true);
    expect(page.host.querySelector("[role=alert]").textContent).toBe("History is resting.");
  });

  it("shows the capture off and the excerpts disabled when the user's history is off", async () => {
    service({ settings: { ...ON, user: { history_enabled: false, full_capture: true }, effective: { history_enabled: false, full_capture: false } } });
    await page.render(<WithPrefs><SessionHistoryCards /></WithPrefs>);
    expect(label(page.host, "Keep redacted excerpts (full content)").disabled).toBe(true);
    expect(page.host.textContent).toContain("Session history is off — nothing is captured.");
  });

  it("shows only the error when the first read fails", async () => {
    commandRoad({ gateway_get: () => { throw new Error("gateway 403: {\"detail\":\"not for this key\"}"); } });
    await page.render(<WithPrefs><SessionHistoryCards /></WithPrefs>);
    expect(page.host.textContent).toBe("not for this key");
  });

  it("words confidence and keeps only well-formed items", () => {
    expect(confidenceLine({ confidence: 0.5, source: "brask" })).toBe("50% · Brask");
    expect(triageItems({ items: [{ id: 3, label: "stuck" }, null, { id: "a", label: "looping" }] }).map((i) => i.id)).toEqual(["a"]);
  });
});
