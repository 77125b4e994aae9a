// @vitest-environment jsdom
import { act, Suspense } from "react";
import { afterEach, beforeEach, describe, expect, vi } from "vitest";
import { ContextRow } from "../home/ContextRow.jsx";
import { HOTKEYS_KEY } from "../shell/shortcuts.js";
import { commandRoad, flush, it, pageForEachTest, SIGNED_IN, WithPrefs } from "../testing/kit.jsx";
import { sendBugReport } from "./bugReport.js";
import { SettingsScreen } from "./SettingsScreen.jsx";
import { showSettingsCard } from "./settingsFocus.js";
import { serviceSite } from "./serviceSite.js";

const SKILLS = JSON.stringify({ signed: false, standards: [
  { id: "ts-1", title: "Strict types", stack: "typescript", enforcement: "hard" },
  { id: "go-1", title: "Wrap errors", stack: "go", enforcement: "soft", directives: "Use %w." },
] });
const PROFILE = { code: 0, out: JSON.stringify({ steps: { self_description: true }, dimensions: {} }), err: "" };

function backEnd(extra = {}) {
  return commandRoad({
    get_ostley_settings: { stopOnQuit: false, notifications: true, wakeRecoveryS: 30 },
    set_ostley_settings: (args) => args.settings,
    credentials_status: SIGNED_IN,
    gateway_get: (args) => {
      if (args.path === "/v1/skills/effective") return SKILLS;
      throw new Error("path not allowed: " + args.path);
    },
    explain_profile: PROFILE,
    shell_window_set_theme: null,
    shell_open_url: null,
    account_fetch: null,
    ...extra,
  });
}

const type = async (input, value) => {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await flush();
};
const key = async (target, init) => {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  await act(async () => target.dispatchEvent(event));
  return event;
};
const visibleCards = (host) => [...host.querySelectorAll(".settings-slot")].filter((s) => !s.hidden && !s.closest("[hidden]")).map((s) => s.dataset.card);
const visibleGroups = (host) => [...host.querySelectorAll(".settings-group")].filter((g) => !g.hidden).map((g) => g.querySelector("h2").textContent);
const card = (host, id) => host.querySelector(`[data-card="${id}"]`);
const checkbox = (host, label) => [...host.querySelectorAll("label")].find((l) => l.textContent.startsWith(label))?.querySelector("input");

describe("the Settings page", () => {
  const page = pageForEachTest();
  beforeEach(() => localStorage.clear());

  const show = (props = {}) => page.render(<WithPrefs {...props}><SettingsScreen /></WithPrefs>);

  it("searches titles and keywords, hides empty groups, and clears an empty search from its action", async () => {
    backEnd();
    await show();
    const field = page.host.querySelector(".settings-search");
    expect(field.placeholder).toBe("Search settings");
    await type(field, "  High   CONTRAST ");
    expect(visibleCards(page.host)).toEqual(["appearance"]);
    expect(visibleGroups(page.host)).toEqual(["Appearance"]);
    await type(field, "billing");
    expect(visibleCards(page.host)).toEqual(["usage"]);
    await type(field, "zebra");
    expect(visibleCards(page.host)).toEqual([]);
    expect(page.host.querySelector(".empty-state").textContent).toContain("No settings match “zebra”.");
    await page.click(page.button("Clear search"));
    expect(field.value).toBe("");
    expect(document.activeElement).toBe(field);
    expect(visibleCards(page.host)).toHaveLength(15);
  });

  it("shows a chosen section until a search overrides it, and Escape clears the search without passing it on", async () => {
    backEnd();
    await show();
    await page.click(page.button("Usage"));
    expect(visibleCards(page.host)).toEqual(["usage", "bugReport"]);
    expect(page.button("Usage").getAttribute("aria-current")).toBe("true");
    const field = page.host.querySelector(".settings-search");
    await type(field, "theme");
    expect(visibleCards(page.host)).toEqual(["appearance"]);
    expect(page.button("Usage").getAttribute("aria-current")).toBe(null);
    const outside = vi.fn();
    window.addEventListener("keydown", outside);
    const escape = await key(field, { key: "Escape" });
    window.removeEventListener("keydown", outside);
    expect(escape.defaultPrevented).toBe(true);
    expect(outside).not.toHaveBeenCalled();
    expect(field.value).toBe("");
    expect(visibleCards(page.host)).toEqual(["usage", "bugReport"]);
  });

  it("finds the Layout card alone under Appearance when searched for classic", async () => {
    backEnd();
    await show();
    await type(page.host.querySelector(".settings-search"), "classic");
    expect(visibleCards(page.host)).toEqual(["layout"]);
    expect(visibleGroups(page.host)).toEqual(["Appearance"]);
    expect(checkbox(page.host, "Use classic layout").checked).toBe(false);
  });

  it("keeps a hidden card's state while a search hides it", async () => {
    backEnd();
    await show();
    const summary = card(page.host, "bugReport").querySelector("input");
    await type(summary, "Window froze");
    await type(page.host.querySelector(".settings-search"), "theme");
    await type(page.host.querySelector(".settings-search"), "");
    expect(card(page.host, "bugReport").querySelector("input").value).toBe("Window froze");
  });

  it("saves Tasks & windows whole, keeping the back end's other keys, and reverts a failed save", async () => {
    let fail = false;
    const road = backEnd({ set_ostley_settings: (args) => { if (fail) throw new Error("back end unreachable"); return args.settings; } });
    await show();
    const stop = checkbox(page.host, "Stop running tasks when Ostley quits");
    expect(stop.checked).toBe(false);
    await page.click(stop);
    expect(stop.checked).toBe(true);
    expect(road.calls.find(([name]) => name === "set_ostley_settings")[1])
      .toEqual({ settings: { stopOnQuit: true, notifications: true, wakeRecoveryS: 30 } });
    fail = true;
    const notify = checkbox(page.host, "Notify me when a task in the background needs me or finishes");
    await page.click(notify);
    expect(notify.checked).toBe(true);
    expect(card(page.host, "windows").querySelector("[role=alert]").textContent).toBe("Couldn't save: back end unreachable");
  });

  it("leaves the defaults on screen when the settings cannot be read", async () => {
    backEnd({ get_ostley_settings: () => { throw new Error("no settings"); } });
    await show();
    expect(checkbox(page.host, "Stop running tasks when Ostley quits").checked).toBe(false);
    expect(checkbox(page.host, "Notify me when a task").checked).toBe(true);
  });

  it("applies High contrast to the document and a dark window, and stores it", async () => {
    const road = backEnd();
    await show();
    const radio = [...page.host.querySelectorAll(".settings-appearance input")].find((i) => i.value === "high-contrast");
    await page.click(radio);
    expect(document.documentElement.getAttribute("data-theme")).toBe("high-contrast");
    expect(road.calls.find(([name]) => name === "shell_window_set_theme")[1]).toEqual({ theme: "dark" });
    expect(JSON.parse(localStorage.getItem("nestrel-ostley.v2")).appearance).toBe("high-contrast");
    await page.click([...page.host.querySelectorAll(".settings-appearance input")].find((i) => i.value === "system"));
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
  });

  it("rebinds a shortcut from a captured key press and resets the bindings", async () => {
    backEnd();
    await show();
    const button = () => card(page.host, "shortcuts").querySelectorAll(".kbd-button")[1];
    expect(button().textContent).toBe("Ctrl+K");
    const reset = page.host.querySelector('[aria-label="Reset keyboard shortcuts"]');
    expect(reset.disabled).toBe(true);
    await page.click(button());
    expect(button().textContent).toBe("Press keys…");
    await key(button(), { key: "Shift", shiftKey: true });
    expect(button().textContent).toBe("Press keys…");
    const outside = vi.fn();
    window.addEventListener("keydown", outside);
    const press = await key(button(), { key: "p", ctrlKey: true, shiftKey: true });
    window.removeEventListener("keydown", outside);
    expect(press.defaultPrevented).toBe(true);
    expect(outside).not.toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem(HOTKEYS_KEY))).toEqual({ search: "⌘⇧P" });
    expect(button().textContent).toBe("Ctrl+Shift+P");
    await page.click(button());
    await key(button(), { key: "Escape" });
    expect(button().textContent).toBe("Ctrl+Shift+P");
    expect(reset.disabled).toBe(false);
    await page.click(reset);
    expect(localStorage.getItem(HOTKEYS_KEY)).toBe(null);
    expect(button().textContent).toBe("Ctrl+K");
  });

  it("opens the Advanced card with its safe-copy box in reach from the composer's isolation chip", async () => {
    backEnd();
    let went = null;
    await page.render(<ContextRow folder="/p" name="p" safeCopy unmerged={0} go={(route) => (went = route)} />);
    await page.click(page.host.querySelector(".ctx-isolation"));
    expect(went).toEqual({ name: "settings" });
    await show();
    expect(visibleCards(page.host)).toEqual(["advanced", "windows"]);
    const safe = checkbox(page.host, "Work on a safe copy (recommended)");
    expect(document.activeElement).toBe(safe);
    expect(safe.checked).toBe(true);
    await page.click(safe);
    expect(JSON.parse(localStorage.getItem("nestrel-ostley.v2")).safeCopy).toBe(false);
  });

  it("still brings the asked card into view when its first drawing is thrown away", async () => {
    backEnd();
    showSettingsCard("advanced");
    let arrive;
    const coming = new Promise((resolve) => (arrive = resolve));
    let ready = false;
    // A sibling still on its way, as a lazy screen or card is, makes React drop the page's first drawing.
    function OnItsWay() {
      if (!ready) throw coming;
      return null;
    }
    await page.render(<WithPrefs><Suspense fallback={null}><SettingsScreen /><OnItsWay /></Suspense></WithPrefs>);
    ready = true;
    await act(async () => { arrive(); await coming; });
    await flush();
    expect(document.activeElement).toBe(checkbox(page.host, "Work on a safe copy (recommended)"));
  });

  it("opens the dashboard and the skills page of the service the user is signed in to", async () => {
    const road = backEnd();
    await show({ creds: [true, "vmr_ab…", "https://gateway.acme.test/"] });
    await page.click(page.button("Open usage on the web ↗"));
    await page.click(page.button("Manage in dashboard ↗"));
    expect(road.calls.filter(([name]) => name === "shell_open_url").map(([, a]) => a.url))
      .toEqual(["https://acme.test/dashboard", "https://acme.test/skills"]);
    expect(serviceSite("http://127.0.0.1:4100")).toBe("http://127.0.0.1:4100");
    expect(serviceSite("not a url")).toBe("https://vemra.dev");
  });

  it("shows the organisation's skills by stack, and a refused read in words", async () => {
    backEnd();
    await show();
    const skills = card(page.host, "skills");
    expect([...skills.querySelectorAll("h4")].map((h) => h.textContent)).toEqual(["go", "typescript"]);
    expect(skills.textContent).toContain("Organization skill rules aren't signed, so they're not enforced.");
    expect(skills.querySelector(".skills-rule.lvl-hard .skills-level").textContent).toBe("Required");
    page.close();
    Object.assign(page, (await import("../testing/kit.jsx")).mountPage());
    backEnd({ gateway_get: () => { throw new Error("path not allowed: /v1/skills/effective"); } });
    await show();
    expect(card(page.host, "skills").textContent).toContain("Couldn't load organization skills (path not allowed: /v1/skills/effective).");
  });
});

describe("the account cards", () => {
  const page = pageForEachTest();
  beforeEach(() => localStorage.clear());

  it("saves a new key and address, hands the new status on, and never shows the key", async () => {
    const road = backEnd({ save_credentials: null, credentials_status: [true, "vmr_newkey123…", "https://gw.example"] });
    const seen = [];
    await page.render(<WithPrefs onCreds={(c) => seen.push(c)}><SettingsScreen /></WithPrefs>);
    const gateway = card(page.host, "gateway");
    expect(gateway.textContent).toContain("Connected as vmr_ab12cd34ef… to https://gateway.example.");
    const [url, keyField] = gateway.querySelectorAll("input");
    expect(url.value).toBe("https://gateway.example");
    expect(keyField.type).toBe("password");
    expect(keyField.value).toBe("");
    const save = page.button("Save", gateway);
    await type(url, "https://gw.example");
    expect(save.disabled).toBe(true);
    await type(keyField, "vmr_secret_value_1234567890");
    await page.click(save);
    expect(road.calls.find(([n]) => n === "save_credentials")[1]).toEqual({ key: "vmr_secret_value_1234567890", url: "https://gw.example" });
    expect(seen).toEqual([[true, "vmr_newkey123…", "https://gw.example"]]);
    expect(keyField.value).toBe("");
    expect(gateway.textContent).toContain("Saved.");
    expect(gateway.textContent).toContain("Connected as vmr_newkey123… to https://gw.example.");
    expect(page.host.textContent).not.toContain("secret_value");
  });

  it("shows the back end's refusal of a key", async () => {
    backEnd({ save_credentials: () => { throw new Error("That doesn't look like a Vemra key."); } });
    await page.render(<WithPrefs><SettingsScreen /></WithPrefs>);
    const gateway = card(page.host, "gateway");
    await type(gateway.querySelectorAll("input")[1], "sk-other");
    await page.click(page.button("Save", gateway));
    expect(gateway.querySelector("[role=alert]").textContent).toBe("That doesn't look like a Vemra key.");
  });

  it("asks before clearing the credentials, and returns to sign-in after", async () => {
    const road = backEnd({ clear_credentials: null });
    let out = 0;
    await page.render(<WithPrefs signedOut={() => (out += 1)}><SettingsScreen /></WithPrefs>);
    const reset = card(page.host, "reset");
    expect(reset.textContent).toContain("Clear the stored key and URL from the OS credential store and return to onboarding.");
    await page.click(page.button("Clear credentials…", reset));
    expect(road.names()).not.toContain("clear_credentials");
    await page.click(page.button("Cancel", reset));
    await page.click(page.button("Clear credentials…", reset));
    await page.click(page.button("Confirm clear", reset));
    expect(road.names()).toContain("clear_credentials");
    expect(out).toBe(1);
  });
});

describe("the bug report", () => {
  const page = pageForEachTest();
  afterEach(() => vi.unstubAllGlobals());

  const answer = (status, body) => ({ status, json: async () => JSON.parse(body), text: async () => body });

  it("masks secrets, goes to the signed-in gateway, and reads a server's refusal", async () => {
    commandRoad({ credentials_status: [true, "vmr_x…", "https://gw.example/"] });
    const sent = [];
    const fetch = async (url, init) => { sent.push([url, init]); return answer(500, "boom"); };
    const form = { summary: "Crash with ghp_0123456789abcdefghijABCDEFGHIJ012345", details: "Steps", severity: "high", email: " a@b.c " };
    expect(await sendBugReport(form, { fetch, userAgent: "UA" })).toEqual({ state: "error", message: "Server returned 500: boom" });
    const [url, init] = sent[0];
    expect(url).toBe("https://gw.example/feedback/bug");
    expect(init.headers).toEqual({ "Content-Type": "application/json" });
    const body = JSON.parse(init.body);
    expect(body.title).not.toContain("ghp_0123456789");
    expect(body.body).toBe("Steps\n\n### Ostley Diagnostics\n- User Agent: UA\n- Gateway URL: https://gw.example");
    expect(body).toMatchObject({ reporter: "a@b.c", severity: "high", source: "ostley" });
  });

  it("goes to the default gateway without stored credentials", async () => {
    commandRoad({ credentials_status: [false, "", ""] });
    const sent = [];
    const outcome = await sendBugReport({ summary: "abc", details: "d", severity: "medium", email: "" },
      { fetch: async (url, init) => { sent.push([url, JSON.parse(init.body)]); return answer(201, '{"issue_url":"https://x/1"}'); } });
    expect(outcome).toEqual({ state: "success", issueUrl: "https://x/1" });
    expect(sent[0][0]).toBe("https://gateway.vemra.dev/feedback/bug");
    expect("reporter" in sent[0][1]).toBe(false);
  });

  it("cannot be sent with a two-character summary, and clears summary and details after success", async () => {
    commandRoad({ get_ostley_settings: {}, credentials_status: SIGNED_IN });
    vi.stubGlobal("fetch", async () => answer(200, '{"issue_url":"https://issues.example/7"}'));
    await page.render(<WithPrefs><SettingsScreen /></WithPrefs>);
    const bug = card(page.host, "bugReport");
    const [summary] = bug.querySelectorAll("input");
    const details = bug.querySelector("textarea");
    const submit = page.button("Submit Bug Report", bug);
    await type(summary, "ab");
    await type(details, "It froze");
    expect(submit.disabled).toBe(true);
    await type(summary, "abc");
    expect(submit.disabled).toBe(false);
    await page.click(submit);
    expect(bug.textContent).toContain("✓ Bug report submitted successfully!");
    expect(bug.querySelector("a").textContent).toBe("View Issue ↗");
    expect(summary.value).toBe("");
    expect(details.value).toBe("");
  });
});
