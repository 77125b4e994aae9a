// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect } from "vitest";
import { act } from "react";
import { loadScreens } from "../shell/screens.jsx";
import { PageRoot } from "../shell/PageRoot.jsx";
import { AccountCard } from "./AccountCard.jsx";
import { AccountChip } from "./AccountChip.jsx";
import { AccountProvider } from "./AccountContext.jsx";
import { commandRoad as shell, flush, it, pageForEachTest } from "../testing/kit.jsx";
import { RouteCliButton } from "./RouteCliButton.jsx";

const GATEWAY = "https://gateway.example";
const SIGNED_IN = [true, "vmr_ab12cd34", GATEWAY];

function me({ role = "member", kind = "device_key" } = {}) {
  return {
    me: {
      account: { email: "ada@acme.io", role },
      org: { name: "Acme" },
      device: kind === "device_key" ? { name: "workstation", client: "ostley", created_at: "2026-03-01T10:00:00Z" } : null,
      credential: { kind, api_key_prefix: "ab12cd34" },
    },
    org_settings: { budget: { state: "ok" }, policies: [{ is_default: true, allowed_models: ["large", "small"] }] },
    prefs: null,
  };
}

describe("account pieces", () => {
  const page = pageForEachTest();

  const show = (creds, props = {}) =>
    page.render(
      <AccountProvider creds={creds} {...props}>
        <AccountChip />
        <AccountCard />
      </AccountProvider>,
    );

  it("shows an administrator's account in the chip and the card", async () => {
    shell({ account_fetch: me({ role: "admin" }) });
    await show(SIGNED_IN);
    expect(page.host.querySelector(".side-account-email").textContent).toBe("ada@acme.io");
    expect(page.host.querySelector(".side-account-org").textContent).toBe("Acme");
    expect(page.host.querySelector(".side-account-chip .role-badge").textContent).toBe("Admin");
    const card = page.host.querySelector(".account-card").textContent;
    expect(card).toContain("Signed in as ada@acme.io (Acme) Admin");
    expect(card).toContain("This device: workstation · key vmr_ab12cd34_…");
    expect(card).toContain("Org defaults (read-only): large, small · Within budget");
    const links = [...page.host.querySelectorAll(".account-links button")].map((b) => b.textContent);
    expect(links).toEqual(["My devices ↗", "Org devices ↗", "Routing & Flow ↗", "Budget ↗", "Team & usage ↗"]);
  });

  it.each([
    ["the default service", "https://gateway.vemra.dev", "https://vemra.dev"],
    ["another service", "https://gateway.acme.example/", "https://acme.example"],
    ["a gateway on this computer", "http://127.0.0.1:8787", "http://127.0.0.1:8787"],
  ])("opens the account pages of the service signed in to: %s", async (_, gateway, site) => {
    const back = shell({ account_fetch: me({ role: "admin" }) });
    await show([true, "vmr_ab12cd34", gateway]);
    await page.click(page.button("My devices ↗"));
    await page.click(page.button("Budget ↗"));
    expect(back.calls.filter(([c]) => c === "shell_open_url").map(([, a]) => a.url)).toEqual([site + "/devices", site + "/budget"]);
  });

  it("offers sign-in when no key is stored, without asking for the account", async () => {
    const back = shell({});
    let asked = 0;
    await show([false, "", ""], { onSignIn: () => (asked += 1) });
    expect(back.names()).not.toContain("account_fetch");
    expect(page.host.querySelector(".side-account-chip").textContent).toBe("Not signed in Sign in");
    expect(page.host.querySelector(".account-card").textContent).toContain("Not signed in.");
    await page.click(page.host.querySelector(".side-account-chip button"));
    expect(asked).toBe(1);
  });

  it("says it couldn't load the account when the fetch fails; the chip then shows nothing", async () => {
    shell({ account_fetch: () => { throw "signin:unauthorized"; } });
    await show(SIGNED_IN);
    expect(page.host.querySelector(".side-account-chip")).toBeNull();
    expect(page.host.querySelector(".account-card").textContent).toContain("Couldn't load your account details.");
  });

  it("drops an account answer that arrives after the credentials changed", async () => {
    const back = shell({ account_fetch: "wait" });
    await show(SIGNED_IN);
    const first = back.waits.account_fetch;
    await show([true, "vmr_ffff0000", GATEWAY]);
    const second = back.waits.account_fetch;
    expect(second).not.toBe(first);
    await act(async () => second.resolve(me()));
    await flush();
    await act(async () => first.resolve({ me: { account: { email: "stale@old.io" }, org: { name: "Old" } } }));
    await flush();
    expect(page.host.querySelector(".side-account-email").textContent).toBe("ada@acme.io");
  });

  it("signs a pasted key out after confirming, naming this computer, and reports the note", async () => {
    shell({ account_fetch: me({ kind: "api_key" }), signout: { revoked: false, note: "Signed out." } });
    const reports = [];
    await show(SIGNED_IN, { onSignedOut: (note, revoked) => reports.push([note, revoked]) });
    expect(page.host.querySelector(".account-card").textContent).toContain("Pasted API key vmr_ab12cd34_… (not a signed-in device).");
    await page.click(page.button("Sign out…"));
    expect(page.button("Cancel")).toBeTruthy();
    await page.click(page.button("Sign out and remove the key from this computer"));
    expect(reports).toEqual([["Signed out.", false]]);
  });

  it("shows a failed sign-out beside the buttons", async () => {
    shell({ account_fetch: me(), signout: () => { throw "the keyring is locked"; } });
    await show(SIGNED_IN, { onSignedOut: () => { throw new Error("must not be called"); } });
    await page.click(page.button("Sign out…"));
    await page.click(page.button("Sign out and revoke this device"));
    expect(page.host.querySelector(".account-signout .error").textContent).toBe("the keyring is locked");
  });
});

describe("RouteCliButton", () => {
  const page = pageForEachTest();

  it("is disabled while routing, then shows the trimmed output", async () => {
    const back = shell({ route_cli_through_nestrel: "wait" });
    await page.render(<RouteCliButton />);
    await page.click(page.host.querySelector("button"));
    expect(page.host.querySelector("button").textContent).toBe("Routing…");
    expect(page.host.querySelector("button").disabled).toBe(true);
    await act(async () => back.waits.route_cli_through_nestrel.resolve("\n  routed claude and codex\n"));
    await flush();
    expect(page.host.querySelector("pre").textContent).toBe("routed claude and codex");
    expect(page.host.querySelector("button").disabled).toBe(false);
  });

  it.each([
    ["signin:no_nestrelctl", "nestrelctl isn't installed. Install it from https://vemra.dev → Download, then try again."],
    ["signin:no_key", "signin:no_key"],
    ["nestrelctl repair failed: exit 2", "nestrelctl repair failed: exit 2"],
  ])("words the failure %s", async (failure, line) => {
    shell({ route_cli_through_nestrel: () => { throw failure; } });
    await page.render(<RouteCliButton />);
    await page.click(page.host.querySelector("button"));
    expect(page.host.querySelector(".error").textContent).toBe(line);
    expect(page.host.querySelector("pre")).toBeNull();
  });
});

describe("sign-out from the page", () => {
  const page = pageForEachTest();
  beforeEach(async () => {
    window.location.hash = "#/settings";
    // The screens are fetched when first shown; this test is about the sign-out, not that wait.
    await loadScreens();
  });
  afterEach(() => (window.location.hash = ""));

  it("brings back the sign-in screen with the note and the devices link", async () => {
    let stored = SIGNED_IN;
    const note = "Signed out. This was a pasted key, so it was only removed from this computer.";
    const back = shell({
      credentials_status: () => stored,
      list_projects: "[]",
      account_fetch: me({ kind: "api_key" }),
      signout: () => {
        stored = [false, "", ""];
        return { revoked: false, note };
      },
      signin_capabilities: { sign_in: true },
    });
    await page.render(<PageRoot />);
    expect(page.host.querySelector(".side-account-email").textContent).toBe("ada@acme.io");
    await page.click(page.button("Sign out…"));
    await page.click(page.button("Sign out and remove the key from this computer"));
    expect(page.host.querySelector(".v2-shell")).toBeNull();
    const notice = page.host.querySelector(".fr-notice");
    expect(notice.getAttribute("role")).toBe("status");
    expect(notice.textContent).toBe(note + " My devices ↗");
    await page.click(page.button("My devices ↗", notice));
    // The devices page of the service the key was for, not the default one.
    expect(back.calls.at(-1)).toEqual(["shell_open_url", { url: "https://example/devices" }]);
  });
});
