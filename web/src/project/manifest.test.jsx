// @vitest-environment jsdom
import { act } from "react";
import { describe, expect } from "vitest";
import { commandRoad, it, settle, useTestRoot } from "../testing/kit.jsx";
import { failureText, valueText } from "./manifest.js";
import { ManifestCards } from "./ManifestCards.jsx";

const view = useTestRoot();
const click = (el) => act(async () => el.click());

const FIELDS = {
  "design.tokens": { value: "css variables", status: "observed", source: "assumption: seen in styles.css" },
  "app.surface": { value: ["public", "signed-in"], status: "confirmed", source: "spec", confirmed_by: "ana" },
  "app.ai_usage": { value: "unknown", status: "proposed", source: "assumption" },
  "architecture.layers": {
    value: [{ name: "web", components: ["pages", "api"] }, { name: "core", components: ["billing"] }], status: "proposed", source: "spec: ADR-2",
  },
  "architecture.boundaries": { value: { web: { allowed: ["core"] }, core: { allowed: [] } }, status: "proposed", source: "code graph" },
  "sdlc.tier": { value: 2, status: "proposed", source: "assumption" },
  "sdlc.scope": { value: { repos: ["app", "infra"], mode: "mono" }, status: "proposed", source: "spec" },
};
const manifest = (extra = {}) => ({ code: 0, err: "", out: JSON.stringify({ origin: "file", digest: "d41d8c", person_only: ["sdlc.tier", "app.surface"], fields: FIELDS, ...extra }) });
const PROPOSALS = { code: 0, err: "", out: "  p-3  confirm sdlc.scope  1/2 approvals\nnot a proposal line\n" };

const cards = () => view.$$(".manifest-card");
const row = (field) => view.$(`.manifest-row[data-field="${field}"]`);
const confirmOf = (field) => row(field).querySelector(".manifest-confirm");

async function show(table) {
  const road = commandRoad({ manifest_show: manifest(), manifest_proposals: PROPOSALS, ...table });
  view.render(<ManifestCards repo="/home/u/app" />);
  await settle();
  return road;
}

describe("the manifest cards", () => {
  it("shows a card per group in order, with each row's value, status, notes and Confirm", async () => {
    const road = await show({});
    expect(road.sent("manifest_show")).toEqual([{ cwd: "/home/u/app" }]);
    expect(road.sent("manifest_proposals")).toEqual([{ cwd: "/home/u/app" }]);
    expect(cards().map((c) => c.getAttribute("aria-label"))).toEqual(
      ["Project manifest: design", "Project manifest: app", "Project manifest: architecture", "Project manifest: sdlc"]);
    expect(cards().map((c) => c.querySelector("summary").textContent)).toEqual([
      "Design (UI)1 to confirm",
      "App profileall confirmed · 1 unknown",
      "Architecture2 to confirm",
      "SDLCnone to confirm · 1 pending · 1 only you can confirm",
    ]);
    expect(cards()[0].querySelector(".manifest-lede").textContent).toBe(
      "What Vemra observes in the repo, reads from the approved spec, or assumes. The agent works within these. Nothing here blocks work; confirming makes a value your decision.");
    expect(row("architecture.layers").querySelector(".manifest-value").textContent).toBe("web [pages, api] > core [billing]");
    expect(row("architecture.boundaries").querySelector(".manifest-value").textContent).toBe("web -> core; core -> nothing");
    expect([".manifest-field", ".manifest-value", ".manifest-status", ".manifest-source"].map((c) => row("app.surface").querySelector(c).textContent))
      .toEqual(["app.surface", "public, signed-in", "confirmed by ana", "spec"]);
    expect(row("design.tokens").querySelector(".manifest-status").textContent).toBe("assumption");
    expect(row("architecture.layers").querySelector(".manifest-status").textContent).toBe("from the spec");
    expect(row("architecture.boundaries").querySelector(".manifest-status").textContent).toBe("proposed");
    // Person-only and not confirmed: the note and Confirm both.
    expect(row("sdlc.tier").textContent).toContain("Only you can confirm this");
    expect(confirmOf("sdlc.tier").getAttribute("aria-label")).toBe("Confirm sdlc.tier");
    // Unknown: the tool's command instead of Confirm.
    expect(row("app.ai_usage").querySelector(".manifest-note").textContent).toBe(
      "Too little evidence: set it by name, nestrelctl assurance manifest confirm app.ai_usage --value <json>");
    expect(confirmOf("app.ai_usage")).toBe(null);
    // Waiting for admins: the waiting text instead of Confirm.
    expect(row("sdlc.scope").dataset.status).toBe("pending");
    expect(row("sdlc.scope").querySelector(".manifest-waiting").textContent).toBe("waiting: 1 of 2 admin approvals · proposal p-3");
    expect(confirmOf("sdlc.scope")).toBe(null);
    expect(confirmOf("app.surface")).toBe(null);
    expect(cards()[3].querySelector(".manifest-foot").textContent).toBe(".vemra/manifest.yaml · digest d41d8c");
    expect(view.$(".manifest-unwritten")).toBe(null);
  });

  it("shows a proposed manifest as not written, with no Confirm and no proposals asked", async () => {
    const road = await show({ manifest_show: manifest({ origin: "proposed", fields: { "ops.owner": { value: "team", status: "proposed" } } }) });
    expect(cards().map((c) => c.getAttribute("aria-label"))).toEqual(["Project manifest: sdlc"]);
    expect(view.$(".manifest-unwritten").textContent).toBe("Not written yet. To review and confirm: nestrelctl assurance manifest init");
    expect(view.$$(".manifest-confirm")).toEqual([]);
    expect(road.names()).toEqual(["manifest_show"]);
  });

  it.each([
    ["the tool's answer", { code: 0, err: "", out: "needs 2 admin approvals [tier change]: proposal p-7\n" },
      { status: "pending", said: ["manifest-said", "needs 2 admin approvals [tier change]: proposal p-7"], waiting: "waiting for 2 admin approvals · proposal p-7" }],
    ["a browser approval", { code: 0, err: "", out: "p-9: approve it in the browser at https://x\n" },
      { status: "pending", said: ["manifest-said", "p-9: approve it in the browser at https://x"], waiting: "waiting for admin approval in the browser · proposal p-9" }],
    ["a refusal", { code: 2, err: "\nnestrelctl assurance manifest confirm: not a manifest field: design.tokens\n", out: "" },
      { status: "open", said: ["manifest-err", "not a manifest field: design.tokens"], waiting: null }],
  ])("confirms a field and shows %s", async (_, answer, expected) => {
    let release;
    // A list of proposals that fails keeps what the confirm's answer said the field waits for.
    const road = await show({
      manifest_confirm: () => new Promise((r) => (release = () => r(answer))),
      manifest_proposals: () => (road.sent("manifest_confirm").length ? { code: 1, err: "sign in to Ostley to list manifest proposals (no key)", out: "" } : PROPOSALS),
    });
    await click(confirmOf("design.tokens"));
    expect(view.$$(".manifest-confirm").every((b) => b.disabled)).toBe(true);
    await act(async () => release());
    await settle();
    expect(road.sent("manifest_confirm")).toEqual([{ cwd: "/home/u/app", field: "design.tokens" }]);
    expect(road.sent("manifest_show").length).toBe(answer.code === 0 ? 2 : 1);
    const said = cards()[0].querySelector(".manifest-said, .manifest-err");
    expect([said.className, said.textContent]).toEqual(expected.said);
    expect(said.getAttribute("role")).toBe(expected.said[0] === "manifest-said" ? "status" : "alert");
    expect(row("design.tokens").dataset.status).toBe(expected.status);
    expect(row("design.tokens").querySelector(".manifest-waiting")?.textContent ?? null).toBe(expected.waiting);
    expect(view.$$(".manifest-confirm").some((b) => b.disabled)).toBe(false);
    // The answer shows only in the card of its field.
    expect(cards()[1].querySelector(".manifest-said, .manifest-err")).toBe(null);
  });

  it("shows why the manifest could not be read, and reads it again on Try again", async () => {
    let answer = { code: 1, err: "", out: "nestrelctl assurance manifest: sign in to Ostley to read the manifest\n" };
    const road = await show({ manifest_show: () => answer });
    expect(view.$('[aria-label="Project manifest"] [role="alert"]').textContent).toBe("Could not read the manifest: sign in to Ostley to read the manifest");
    answer = manifest();
    await click(view.$(".manifest-failed button"));
    await settle();
    expect(road.sent("manifest_show").length).toBe(2);
    expect(view.$(".manifest-failed")).toBe(null);
    expect(cards().length).toBe(4);
  });

  it.each([
    [{ code: 3, err: "", out: "" }, "the agent exited 3"],
    [{}, "the agent exited without an answer"],
    [{ code: 1, err: "  \n", out: "boom\nmore" }, "boom"],
    [{ code: 0, err: "", out: '{"argv":["assurance"]}' }, "the tool's answer is not a manifest"],
  ])("reads a failed show %j as %j", (run, text) => {
    expect(failureText(run)).toBe(text);
  });

  it.each([
    ["sdlc.owners", { web: ["ana", "bo"], tier: 2 }, "web ana, bo; tier 2"],
    ["app.kinds", ["a", 1, { b: 2 }], 'a, 1, {"b":2}'],
    ["app.flag", true, "true"],
    ["architecture.layers", "flat", "flat"],
  ])("writes %s's value %j as %j", (field, value, text) => {
    expect(valueText(field, value)).toBe(text);
  });
});
