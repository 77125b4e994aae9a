// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ShellRoot } from "../shell/ShellRoot.jsx";
import { AccountCard } from "./AccountCard.jsx";
import { AccountChip } from "./AccountChip.jsx";
import { AccountProvider } from "./AccountContext.jsx";
import { RouteCliButton } from "./RouteCliButton.jsx";

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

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

// The shell's command road: each command answers from the table (a function gets the arguments; a
// thrown value is the failure; a "wait" entry waits until the test settles it). Commands not in
// the table answer nothing.
function shell(table) {
  const calls = [];
  const waits = {};
  window.__ostley_post = async ({ cmd, args }) => {
    calls.push([cmd, args]);
    let entry = table[cmd];
    if (entry === "wait") entry = await new Promise((resolve, reject) => (waits[cmd] = { resolve, reject }));
    const value = typeof entry === "function" ? await entry(args) : entry;
    return value === undefined ? "" : JSON.stringify(value);
  };
  return { calls, waits, names: () => calls.map(([cmd]) => cmd) };
}

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

function buttonNamed(host, text) {
  return [...host.querySelectorAll("button")].find((b) => b.textContent === text);
}

async function click(button) {
  await act(async () => button.click());
  await flush();
}

describe("account pieces", () => {
  let host;
  let root;

  beforeEach(() => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    delete window.__ostley_post;
    window.location.hash = "";
  });

  async function show(creds, props = {}) {
    await act(async () => {
      root.render(
        <AccountProvider creds={creds} {...props}>
          <AccountChip />
          <AccountCard />
        </AccountProvider>,
      );
    });
    await flush();
  }

  it("shows an administrator's account in the chip and the card", async () => {
    shell({ account_fetch: me({ role: "admin" }) });
    await show(SIGNED_IN);
    expect(host.querySelector(".side-account-email").textContent).toBe("ada@acme.io");
    expect(host.querySelector(".side-account-org").textContent).toBe("Acme");
    expect(host.querySelector(".side-account-chip .role-badge").textContent).toBe("Admin");
    const card = host.querySelector(".account-card").textContent;
    expect(card).toContain("Signed in as ada@acme.io (Acme) Admin");
    expect(card).toContain("This device: workstation · key vmr_ab12cd34_…");
    expect(card).toContain("Org defaults (read-only): large, small · Within budget");
    const links = [...host.querySelectorAll(".account-links button")].map((b) => b.textContent);
    expect(links).toEqual(["My devices ↗", "Org devices ↗", "Routing & Flow ↗", "Budget ↗", "Team & usage ↗"]);
  });

  it("offers sign-in when no key is stored, without asking for the account", async () => {
    const back = shell({});
    let asked = 0;
    await show([false, "", ""], { onSignIn: () => (asked += 1) });
    expect(back.names()).not.toContain("account_fetch");
    expect(host.querySelector(".side-account-chip").textContent).toBe("Not signed in Sign in");
    expect(host.querySelector(".account-card").textContent).toContain("Not signed in.");
    await click(host.querySelector(".side-account-chip button"));
    expect(asked).toBe(1);
  });

  it("says it couldn't load the account when the fetch fails; the chip then shows nothing", async () => {
    shell({ account_fetch: () => { throw "signin:unauthorized"; } });
    await show(SIGNED_IN);
    expect(host.querySelector(".side-account-chip")).toBeNull();
    expect(host.querySelector(".account-card").textContent).toContain("Couldn't load your account details.");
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
    expect(host.querySelector(".side-account-email").textContent).toBe("ada@acme.io");
  });

  it("signs a pasted key out after confirming, naming this computer, and reports the note", async () => {
    shell({ account_fetch: me({ kind: "api_key" }), signout: { revoked: false, note: "Signed out." } });
    const reports = [];
    await show(SIGNED_IN, { onSignedOut: (note, revoked) => reports.push([note, revoked]) });
    expect(host.querySelector(".account-card").textContent).toContain("Pasted API key vmr_ab12cd34_… (not a signed-in device).");
    await click(buttonNamed(host, "Sign out…"));
    expect(buttonNamed(host, "Cancel")).toBeTruthy();
    await click(buttonNamed(host, "Sign out and remove the key from this computer"));
    expect(reports).toEqual([["Signed out.", false]]);
  });

  it("shows a failed sign-out beside the buttons", async () => {
    shell({ account_fetch: me(), signout: () => { throw "the keyring is locked"; } });
    await show(SIGNED_IN, { onSignedOut: () => { throw new Error("must not be called"); } });
    await click(buttonNamed(host, "Sign out…"));
    await click(buttonNamed(host, "Sign out and revoke this device"));
    expect(host.querySelector(".account-signout .error").textContent).toBe("the keyring is locked");
  });
});

describe("RouteCliButton", () => {
  let host;
  let root;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    delete window.__ostley_post;
  });

  it("is disabled while routing, then shows the trimmed output", async () => {
    const back = shell({ route_cli_through_nestrel: "wait" });
    await act(async () => root.render(<RouteCliButton />));
    await click(host.querySelector("button"));
    expect(host.querySelector("button").textContent).toBe("Routing…");
    expect(host.querySelector("button").disabled).toBe(true);
    await act(async () => back.waits.route_cli_through_nestrel.resolve("\n  routed claude and codex\n"));
    await flush();
    expect(host.querySelector("pre").textContent).toBe("routed claude and codex");
    expect(host.querySelector("button").disabled).toBe(false);
  });

  it.each([
    ["signin:no_nestrelctl", "nestrelctl isn't installed. Install it from https://vemra.dev → Download, then try again."],
    ["signin:no_key", "signin:no_key"],
    ["nestrelctl repair failed: exit 2", "nestrelctl repair failed: exit 2"],
  ])("words the failure %s", async (failure, line) => {
    shell({ route_cli_through_nestrel: () => { throw failure; } });
    await act(async () => root.render(<RouteCliButton />));
    await click(host.querySelector("button"));
    expect(host.querySelector(".error").textContent).toBe(line);
    expect(host.querySelector("pre")).toBeNull();
  });
});

describe("sign-out from the page", () => {
  let host;
  let root;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    window.location.hash = "#/settings";
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    delete window.__ostley_post;
    window.location.hash = "";
  });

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
    await act(async () => root.render(<ShellRoot />));
    await flush();
    expect(host.querySelector(".side-account-email").textContent).toBe("ada@acme.io");
    await click(buttonNamed(host, "Sign out…"));
    await click(buttonNamed(host, "Sign out and remove the key from this computer"));
    expect(host.querySelector(".v2-shell")).toBeNull();
    const notice = host.querySelector(".fr-notice");
    expect(notice.getAttribute("role")).toBe("status");
    expect(notice.textContent).toBe(note + " My devices ↗");
    await click(buttonNamed(notice, "My devices ↗"));
    expect(back.calls.at(-1)).toEqual(["shell_open_url", { url: "https://vemra.dev/devices" }]);
  });
});
