import { describe, expect, it } from "vitest";
import { budgetWord, isAdminRole, summarizeAccount } from "./accountSummary.js";

const FULL = {
  me: {
    account: { email: "ada@acme.io", role: "admin" },
    org: { name: "Acme", plan: "team" },
    device: { name: "workstation", client: "ostley", created_at: "2026-03-01T10:00:00Z" },
    credential: { kind: "device_key", api_key_prefix: "ab12cd34" },
  },
  org_settings: {
    budget: { state: "near_limit" },
    policies: [
      { is_default: false, allowed_models: ["small"] },
      { is_default: true, allowed_models: ["large", 7, "medium"] },
    ],
  },
  prefs: { prefs: { agent: { voice: { style: "ste" } } }, version: 4 },
};

describe("account summary", () => {
  it("reads every field of a full answer", () => {
    expect(summarizeAccount(FULL)).toEqual({
      email: "ada@acme.io", role: "admin", orgName: "Acme", plan: "team",
      deviceName: "workstation", deviceClient: "ostley", deviceSince: "2026-03-01T10:00:00Z",
      credentialKind: "device_key", keyPrefix: "ab12cd34", budgetState: "near_limit",
      defaultModels: ["large", "medium"], prefs: { agent: { voice: { style: "ste" } } }, prefsVersion: 4,
    });
  });

  it.each([
    ["nothing at all", null],
    ["non-objects everywhere", { me: "x", org_settings: [], prefs: 3 }],
    ["wrong types inside", { me: { account: { email: 5 }, device: null }, org_settings: { budget: { state: "huge" }, policies: "p" }, prefs: { prefs: [], version: "4" } }],
  ])("reads %s as empty texts, no device, no budget and no models", (_, answer) => {
    expect(summarizeAccount(answer)).toMatchObject({
      email: "", role: "", orgName: "", plan: "", deviceName: null, deviceClient: null, deviceSince: null,
      credentialKind: "", keyPrefix: "", budgetState: null, defaultModels: [], prefs: {}, prefsVersion: 0,
    });
  });

  it("takes the first policy when none is marked default, and keeps a device object with missing names", () => {
    const summary = summarizeAccount({
      me: { device: {} },
      org_settings: { policies: [{ allowed_models: ["a"] }, { allowed_models: ["b"] }] },
    });
    expect(summary.defaultModels).toEqual(["a"]);
    expect([summary.deviceName, summary.deviceClient, summary.deviceSince]).toEqual(["", "", ""]);
  });

  it("knows the administrator roles and the budget words", () => {
    expect(["admin", "super_admin", "member", "", "Admin"].map(isAdminRole)).toEqual([true, true, false, false, false]);
    expect(["ok", "near_limit", "over_limit", null].map(budgetWord))
      .toEqual(["Within budget", "Near the budget limit", "Over budget", "No budget set"]);
  });
});
