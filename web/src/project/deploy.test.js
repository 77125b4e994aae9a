import { describe, expect, it } from "vitest";
import {
  approvalView, credentialRows, deployPanelModel, deployRunState, liveUrlCheck, logTail, looksLikeProduction, markerText, matchesProposal,
  rollbackResultText, rollbackState, runEvidence, runOptions, untieredText,
} from "./deploy.js";
import { ghInstallCommand, localInstallHint } from "./installWords.js";

const SHA = "4f2c9e1b7a3d5c8e0f1a2b3c4d5e6f7a8b9c0d1e";
const OLD = "abc1234def5678901234567890abcdef12345678";

describe("the platforms the agent found", () => {
  const detect = (policy) => ({
    type: "deploy_detect",
    recommendations: [{ id: "render", recommended: false }, { id: "vercel", recommended: true }],
    platforms: [
      { id: "vercel", installed: true, login: "yes", account: "me@x", config: ["vercel.json"] },
      { id: "fly", installed: true, login: "no" },
      { id: "render", installed: false, login: "no" },
      { id: "railway", installed: true, login: "maybe" },
      { id: "acme", installed: true, login: "yes" },
    ],
    guidance: [{ title: "Static sites" }, {}],
    deploy_policy: policy,
  });

  it("labels each chip by its state, and a policy's list rules first", () => {
    const open = deployPanelModel([detect(undefined)]);
    expect(open.chips.map((c) => [c.label, c.state])).toEqual([
      ["Vercel · me@x", "signed_in"],
      ["Fly.io · sign in", "signed_out"],
      ["Render · not installed", "not_installed"],
      ["Railway · unknown", "unknown"],
      ["acme · signed in", "signed_in"],
    ]);
    expect(open.recommended.id).toBe("vercel");
    expect(open.guidance).toEqual(["Static sites"]);
    const onlyVercel = deployPanelModel([detect({ platforms: ["vercel"], note: "org policy unreachable" })]);
    expect(onlyVercel.chips.filter((c) => c.state === "not_allowed").map((c) => c.label)).toEqual([
      "Fly.io · not allowed by your org", "Render · not allowed by your org", "Railway · not allowed by your org", "acme · not allowed by your org",
    ]);
    expect(onlyVercel.policyNote).toBe("org policy unreachable");
  });

  it("has no model without a detect line, and takes the first recommendation when none is marked", () => {
    expect(deployPanelModel([{ type: "deploy_raw", line: "x" }]).unavailable).toBe(true);
    expect(deployPanelModel([{ type: "deploy_detect", recommendations: [{ id: "fly" }, { id: "render" }] }]).recommended.id).toBe("fly");
  });

  it("sends the flags trimmed, empty ones as null", () => {
    expect(runOptions("vercel", "production", { project: "", scope: "  team-a ", region: " " })).toEqual({
      target: "vercel", prod: true, project: null, scope: "team-a", region: null,
    });
  });
});

describe("a deploy's course", () => {
  const request = (nonce, environment = "preview") => ({ type: "deploy_approval_request", nonce, binding: { environment } });

  it("goes through its phases and keeps the latest request, status and URL", () => {
    const run = deployRunState([
      { type: "deploy_plan" },
      request("n-1"),
      { type: "deploy_approved" },
      { type: "deploy_line", line: "built" },
      { type: "deploy_live", url: "https://x.example", status: 200 },
      { type: "deploy_verified", url: "https://x.example", status: 201 },
    ]);
    expect(run).toMatchObject({ phase: "verified", lines: ["built"], nonce: "n-1", status: 201, url: "https://x.example" });
  });

  it("stays denied when an error follows the denial, and says why it failed otherwise", () => {
    expect(deployRunState([request("n-1"), { type: "deploy_denied" }, { type: "deploy_error", message: "bye" }]).phase).toBe("denied");
    expect(deployRunState([{ type: "deploy_error" }])).toMatchObject({ phase: "failed", error: "deploy failed" });
  });

  it("tells of a voided approval and asks again under the new nonce", () => {
    const run = deployRunState([request("n-1"), { type: "deploy_approved" }, { type: "deploy_approval_void", field: "sha" }, request("n-2")]);
    expect(run.notice).toBe("A new commit (or a plan change) voided the approval (sha changed). Asked again.");
    expect(run).toMatchObject({ phase: "awaiting_approval", nonce: "n-2" });
  });

  it("shows the last 200 of 250 lines", () => {
    const lines = Array.from({ length: 250 }, (_, i) => "line " + i);
    const shown = logTail(deployRunState(lines.map((line) => ({ type: "deploy_line", line }))).lines).split("\n");
    expect([shown.length, shown[0], shown.at(-1)]).toEqual([200, "line 50", "line 249"]);
  });
});

describe("the approval card", () => {
  const now = Date.UTC(2026, 0, 2, 23, 50);

  it("shows a production deploy's binding, commands and expiry", () => {
    const view = approvalView({
      kind: "deploy",
      expires_in_s: 1800,
      steps: [["npm", "run", "build"], ["vercel", "deploy", "--prod"]],
      binding: { repo: "github.com/dev/shop", sha: SHA, platform: "vercel", environment: "production", plan_hash: "9d41c0ffee12ab34cd" },
    }, now);
    expect(view.prod).toBe(true);
    expect(view.heading).toBe("Production deploy: your approval is needed");
    expect(view.fields).toEqual([
      ["Repository", "github.com/dev/shop"], ["Commit", "4f2c9e1"], ["Platform", "vercel"], ["Account", "?"], ["Project", "?"],
      ["Environment", "production"], ["Region", "?"], ["Plan hash", "9d41c0ffee12…"],
    ]);
    expect(view.commands).toEqual(["$ npm run build", "$ vercel deploy --prod"]);
    expect(view.expiry).toBe("Expires 30 min after you approve (until 00:20 UTC); a new commit or plan change voids it.");
  });

  it("shows a rollback's binding, with empty sha and plan hash when absent", () => {
    const view = approvalView({ kind: "rollback", binding: { platform: "vercel", project: "shop", environment: "preview", to: "dpl_1" } }, now);
    expect(view.heading).toBe("Preview rollback: your approval is needed");
    expect(view.fields).toEqual([
      ["Project", "vercel · ? · shop"], ["Environment", "preview"], ["From (live now)", "?"], ["To", "dpl_1"], ["Approver", "?"], ["Plan hash", ""],
    ]);
    expect(view.expiry).toBe("Expires 30 min after you approve (until 00:20 UTC); if production changes first, it is refused and proposed again.");
    expect(approvalView({ kind: "deploy", binding: {} }).fields[1]).toEqual(["Commit", ""]);
  });
});

describe("the evidence of a run", () => {
  it("reads the live URL check from the latest verify or status line", () => {
    const marker = { status: "match", served: SHA, expected: SHA };
    const cases = [
      [[], { status: "none" }],
      [[{ type: "deploy_verified", url: "https://a", marker }], { status: "pass", url: "https://a", detail: "HTTP 200 · serving 4f2c9e1" }],
      [[{ type: "deploy_verified", url: "https://a", status: 204 }], { status: "pass", detail: "HTTP 204" }],
      [[{ type: "deploy_unverified", url: "https://a" }], { status: "warn", detail: "not verified" }],
      [[{ type: "deploy_status", last: { url: "https://b", verified: false } }], { status: "warn", url: "https://b" }],
      [[{ type: "deploy_status", last: {} }], { status: "none" }],
    ];
    for (const [events, expected] of cases) expect(liveUrlCheck(events)).toMatchObject(expected);
  });

  it("describes the build marker and what the live URL serves", () => {
    const plain = runEvidence([{ type: "deploy_marker", sha: SHA, mode: "plain" }, { type: "deploy_verified", marker: { status: "match", served: SHA } }]);
    expect(markerText(plain.marker)).toBe("Build marker VEMRA_BUILD_SHA=4f2c9e1 · the live URL serves 4f2c9e1 ✓");
    const hashed = runEvidence([{ type: "deploy_marker", sha: SHA, mode: "hashed", marker: "ffee0011aa" }, { type: "deploy_unverified", marker: { status: "stale", served: OLD } }]);
    expect(markerText(hashed.marker)).toBe("Build marker hashed ffee001 (HMAC of 4f2c9e1) · the live URL serves abc1234: served version unknown");
    const waiting = runEvidence([{ type: "deploy_unverified", marker: { status: "none", expected: SHA } }]);
    expect(markerText(waiting.marker)).toBe("Build marker VEMRA_BUILD_SHA=4f2c9e1 · no marker served yet: served version unknown");
    expect(runEvidence([{ type: "deploy_live" }]).marker).toBe(null);
  });

  it("reads the rollback proposal and the finding", () => {
    const evidence = runEvidence([
      { type: "deploy_rollback_proposal", to: { sha: OLD, url: "https://prev" }, from: { deployment_url: "https://new" }, reason: "stale", how: "vercel rollback" },
      { type: "deploy_finding", reason: "no marker", next: ["Wait", "Roll back"] },
    ]);
    expect(evidence.proposal).toEqual({ to: "abc1234", toSha: OLD, toUrl: "https://prev", fromDeployment: "https://new", reason: "stale", how: "vercel rollback" });
    expect(evidence.finding).toEqual({ reason: "no marker", next: ["Wait", "Roll back"] });
  });
});

describe("a rollback", () => {
  const proposal = { to: "abc1234", toSha: OLD, fromDeployment: "https://new" };
  const request = (binding) => ({ kind: "rollback", nonce: "n-1", binding: { to_sha: OLD, from: "https://new", environment: "preview", ...binding } });

  it("is approved by itself only when its target, its source and its environment are the ones the user chose", () => {
    const cases = [
      [request({}), proposal, "preview", true],
      [request({ to_sha: SHA }), proposal, "preview", false],
      [request({ from: "https://elsewhere" }), proposal, "preview", false],
      [request({ from: undefined }), proposal, "preview", false],
      [request({}), { ...proposal, fromDeployment: null }, "preview", false],
      [request({ environment: "staging" }), proposal, "preview", false],
      [request({ environment: "production" }), proposal, "production", false],
      [request({}), proposal, "production", false],
      [{ ...request({}), kind: "deploy" }, proposal, "preview", false],
    ];
    for (const [req, prop, environment, expected] of cases) expect(matchesProposal(req, prop, environment)).toBe(expected);
  });

  it("folds its events into the outcome the user reads", () => {
    const cases = [
      [[{ type: "deploy_rollback_result", verified: true, to_sha: OLD }], "Rolled back: the live URL serves abc1234 again."],
      [[{ type: "deploy_rollback_result", noop: true }], "Rolled back: the live URL serves the previous build again."],
      [[{ type: "deploy_rollback_result", verified: false }], "Rolled back, but the previous build marker (?) is not served yet."],
      [[{ type: "deploy_error", error: "toctou", message: "production changed" }], "Not rolled back: production changed"],
      [[{ type: "deploy_error", error: "state_unknown" }], "Not rolled back: rollback failed"],
      [[{ type: "deploy_error", error: "denied" }], "Not rolled back: the approval was denied."],
      [[{ type: "deploy_denied" }, { type: "deploy_error", error: "boom" }], "Not rolled back: the approval was denied."],
    ];
    for (const [events, words] of cases) expect(rollbackResultText(rollbackState(events))).toBe(words);
    expect(rollbackState([{ type: "deploy_approval_request", nonce: "n-9" }, { type: "deploy_line", line: "x" }])).toMatchObject({ phase: "running", lines: ["x"], nonce: "n-9" });
  });
});

describe("credentials", () => {
  it("tells production names by their words", () => {
    const cases = [["DB_PROD_URL", true], ["db_prod_url", true], ["PRODUCT_KEY", false], ["LIVE-TOKEN", true], ["PRODUCTION", true], ["DELIVERY", false], ["", false]];
    for (const [name, expected] of cases) expect([name, looksLikeProduction(name)]).toEqual([name, expected]);
  });

  it("lists the project's names in order with what the keyring holds, and counts those without a tier", () => {
    const rows = credentialRows(["B", "A", "C"], [{ name: "A", tier: "prod", held: false }, { name: "C", tier: null, held: true }]);
    expect(rows).toEqual([{ name: "B", tier: null, held: false }, { name: "A", tier: "prod", held: false }, { name: "C", tier: null, held: true }]);
    expect(untieredText(rows)).toBe("2 credentials need a tier. Until you pick one, each is used as Development, except those that look like production: they are held back from tasks.");
    expect(untieredText(rows.slice(0, 2))).toBe("1 credential needs a tier. Until you pick one, each is used as Development.");
    expect(untieredText([rows[1]])).toBe("");
  });
});

describe("install words", () => {
  it("names the distribution's package manager on Linux where the agent names another system's installer", () => {
    expect(ghInstallCommand("linux")).toEqual({ command: "sudo apt install gh", via: null });
    expect(ghInstallCommand("mac")).toEqual({ command: "brew install gh", via: "Homebrew" });
    const cases = [
      ["brew install gh", "linux", "sudo apt install gh (Debian, Ubuntu) or your distribution's package manager"],
      ["winget install --id GitHub.cli -e", "linux", "sudo apt install gh (Debian, Ubuntu) or your distribution's package manager"],
      ["brew install flyctl", "linux", "your distribution's package manager"],
      ["download Render.dmg", "linux", "your distribution's package manager"],
      ["npm i -g vercel", "linux", "npm i -g vercel"],
      ["brew install flyctl", "mac", "brew install flyctl"],
    ];
    for (const [hint, kind, words] of cases) expect(localInstallHint(hint, kind)).toBe(words);
  });
});
