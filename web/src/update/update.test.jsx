// @vitest-environment jsdom
// The update control, its gates and the what's-new dialog over the shell's answers: each state as
// the user sees it, and what reaches the shell.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, vi } from "vitest";
import { DOWNLOAD_URL } from "../account/service.js";
import { commandRoad, flush, it, pageForEachTest } from "../testing/kit.jsx";
import { UpdateControl } from "./UpdateControl.jsx";
import { LAST_SEEN_KEY, WhatsNewDialog } from "./WhatsNewDialog.jsx";
import { WhatsNewHelpSection } from "./WhatsNewHelpSection.jsx";

const OFFER = { version: "0.1.61", currentVersion: "0.1.60", date: null, body: null, rawJson: { version: "0.1.61" } };
const NOT_BELOW = { floor: "0.0.0", below: false };
const NOTES_61 = { version: "0.1.61", bullets: ["Faster sync (ADR-3, cache warmup)", "See PR #42 for details"] };
const WHATS_NEW = { current: "0.1.60", installed: null, latest: NOTES_61 };

function shell(extra = {}) {
  return commandRoad({
    ostley_version_floor: NOT_BELOW,
    shell_update_check: null,
    ostley_whats_new: WHATS_NEW,
    shell_update_install: null,
    shell_relaunch: null,
    shell_open_url: null,
    ...extra,
  });
}

const gate = () => document.querySelector("[role=alertdialog]");
const controlText = (page) => page.$(".nav-update").textContent;
const progressEvent = (payload) => act(() => window.__ostley_dispatch("update-progress", payload));

describe("the update control", () => {
  const page = pageForEachTest();
  let logged;
  beforeEach(() => {
    logged = vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => logged.mockRestore());

  it.each([
    ["no newer release", {}, "✓ Up to date"],
    ["a check that fails at start", { shell_update_check: () => { throw "The update service could not be reached."; } }, "Check for updates"],
    ["a floor answer of the wrong shape and no offer", { ostley_version_floor: { floor: 1, below: "yes" } }, "✓ Up to date"],
  ])("after %s it shows its one button", async (_, answers, label) => {
    const road = shell(answers);
    await page.render(<UpdateControl />);
    expect(page.$(".nav-update button").textContent).toBe(label);
    expect(page.$(".nav-update [role=alert]")).toBe(null);
    expect(road.names()).toEqual(["ostley_version_floor", "shell_update_check"]);
    expect(gate()).toBe(null);
  });

  it("writes a failed check to the console, and shows it only when the user asked", async () => {
    shell({ shell_update_check: () => { throw "The update service could not be reached."; } });
    await page.render(<UpdateControl />);
    expect(logged).toHaveBeenCalledWith("[updater] check failed:", "The update service could not be reached.");
    await page.click(page.button("Check for updates"));
    const retry = page.button("⚠ Retry update check");
    expect(retry.title).toBe("The update service could not be reached.");
    expect(page.$(".nav-update [role=alert]").textContent).toBe("The update service could not be reached.");
  });

  it("says it is checking while the updater has not answered", async () => {
    const road = shell({ shell_update_check: "wait" });
    await page.render(<UpdateControl />);
    expect(page.button("Checking…").disabled).toBe(true);
    await act(async () => road.waits.shell_update_check.resolve(null));
    await flush();
    expect(controlText(page)).toBe("✓ Up to date");
  });

  it("offers a newer release with its cleaned notes behind a toggle, and Later puts it aside", async () => {
    shell({ shell_update_check: { ...OFFER, rawJson: { min_supported: "0.1.60" } } });
    await page.render(<UpdateControl />);
    expect(gate()).toBe(null);
    expect(page.$(".nav-update-version").textContent).toBe("v0.1.61 available");
    const toggle = page.button("What’s new ▾");
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(page.$(".nav-update-notes").hidden).toBe(true);
    await page.click(toggle);
    expect(toggle.textContent).toBe("What’s new ▴");
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    expect(page.$$(".nav-update-notes li").map((li) => li.textContent)).toEqual(["Faster sync (cache warmup)", "for details"]);
    await page.click(page.button("Later"));
    expect(controlText(page)).toBe("✓ Up to date");
  });

  it.each([
    ["the newest notes are of another release", { ...WHATS_NEW, latest: { version: "0.1.62", bullets: ["Later things"] } }],
    ["the notes do not validate", { ...WHATS_NEW, latest: { version: "0.1.61", bullets: ["Fine", "Hidden\u200bmark"] } }],
    ["the notes cannot be read", () => { throw "no notes"; }],
  ])("offers the release without notes when %s", async (_, whatsNew) => {
    shell({ shell_update_check: OFFER, ostley_whats_new: whatsNew });
    await page.render(<UpdateControl />);
    expect(page.$(".nav-update-version").textContent).toBe("v0.1.61 available");
    expect(page.$(".nav-update-notes-toggle")).toBe(null);
    expect(page.button("Update")).toBeTruthy();
  });

  it("installs the offer with the download's progress, then restarts", async () => {
    const road = shell({ shell_update_check: OFFER, shell_update_install: "wait" });
    await page.render(<UpdateControl />);
    await page.click(page.button("Update"));
    expect(page.button("Installing…").disabled).toBe(true);
    expect(road.sent("shell_update_install")).toEqual([{ version: "0.1.61" }]);
    const bar = page.$(".nav-update progress");
    expect(bar.hasAttribute("value")).toBe(false);
    await progressEvent({ version: "0.1.61", stage: "download", downloaded: 512, total: 2048 });
    expect(bar.value).toBe(0.25);
    expect(page.$(".nav-update-percent").textContent).toBe("25%");
    await progressEvent({ version: "0.1.59", stage: "download", downloaded: 2000, total: 2048 });
    expect(bar.value).toBe(0.25);
    await progressEvent({ version: "0.1.61", stage: "download", downloaded: 700, total: null });
    expect(bar.hasAttribute("value")).toBe(false);
    await progressEvent({ version: "0.1.61", stage: "download", downloaded: 4096, total: 2048 });
    expect(bar.value).toBe(1);
    await progressEvent({ version: "0.1.61", stage: "download", downloaded: 10, total: 2048 });
    await progressEvent({ version: "0.1.61", stage: "verify" });
    expect(bar.value).toBe(1);
    expect(road.names()).not.toContain("shell_relaunch");
    await act(async () => road.waits.shell_update_install.resolve(null));
    await flush();
    expect(road.names().at(-1)).toBe("shell_relaunch");
  });

  it("reports a failed install and offers the check again, without restarting", async () => {
    const road = shell({ shell_update_check: OFFER, shell_update_install: () => { throw "The download's signature does not verify."; } });
    await page.render(<UpdateControl />);
    await page.click(page.button("Update"));
    expect(page.button("⚠ Retry update check")).toBeTruthy();
    expect(page.$(".nav-update [role=alert]").textContent).toBe("The download's signature does not verify.");
    expect(page.$(".nav-update progress")).toBe(null);
    expect(road.names()).not.toContain("shell_relaunch");
    await progressEvent({ version: "0.1.61", stage: "download", downloaded: 1, total: 2 });
    expect(page.$(".nav-update progress")).toBe(null);
  });
});

describe("the update gate", () => {
  const page = pageForEachTest();
  beforeEach(() => {
    page.host.id = "root";
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  const pageInert = () => [page.host.hasAttribute("inert"), page.host.getAttribute("aria-hidden")];

  it.each([
    ["the floor says below", { ostley_version_floor: { floor: "0.1.61", below: true }, shell_update_check: OFFER }],
    ["the release names a newer minimum", { shell_update_check: { ...OFFER, rawJson: { min_supported: "0.1.61" } } }],
  ])("installs a required release when %s, over an inert page", async (_, answers) => {
    const road = shell({ ...answers, shell_update_install: "wait" });
    await page.render(<UpdateControl />);
    const box = gate();
    expect(box.getAttribute("aria-labelledby")).toBe("update-required-title");
    expect(box.querySelector("h1").textContent).toBe("Update required");
    expect(box.textContent).toContain("Ostley 0.1.60 is no longer supported. Install v0.1.61 to keep working — your projects and settings are kept.");
    expect(box.textContent).not.toContain("Why:");
    expect(page.host.contains(box)).toBe(false);
    expect(pageInert()).toEqual([true, "true"]);
    expect(page.$(".nav-update").textContent).toBe("");
    const action = [...box.querySelectorAll("button")];
    expect(action.map((b) => b.textContent)).toEqual(["Update now"]);
    expect(document.activeElement).toBe(action[0]);
    await act(async () => box.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(gate()).toBe(box);
    await page.click(action[0]);
    expect(action[0].textContent).toBe("Installing…");
    expect(action[0].disabled).toBe(true);
    expect(box.querySelector("progress")).toBeTruthy();
    await act(async () => road.waits.shell_update_install.resolve(null));
    await flush();
    expect(road.names().at(-1)).toBe("shell_relaunch");
  });

  it("gives the release's reason, and after a failed install its message and a retry", async () => {
    let tries = 0;
    const road = shell({
      ostley_version_floor: { floor: "0.1.61", below: true },
      shell_update_check: { ...OFFER, rawJson: { floor_reason: "  The old\u0007 sign-in\n stops working. " } },
      shell_update_install: () => {
        tries += 1;
        if (tries === 1) throw "The download was cut short.";
      },
    });
    await page.render(<UpdateControl />);
    expect(gate().querySelector(".update-required-reason").textContent).toBe("Why: The old sign-in stops working.");
    await page.click(gate().querySelector("button"));
    expect(gate().querySelector("[role=alert]").textContent).toBe("The download was cut short.");
    await page.click([...gate().querySelectorAll("button")].find((b) => b.textContent === "Retry update"));
    expect(road.sent("shell_update_install")).toHaveLength(2);
    expect(road.names().at(-1)).toBe("shell_relaunch");
  });

  it("sends the user to the maker's download page when the version is below the floor and no release is offered", async () => {
    let floor = { floor: "0.1.62", below: true };
    const road = shell({ ostley_version_floor: () => floor, shell_update_check: () => { throw "The update service could not be reached."; } });
    await page.render(<UpdateControl />);
    const box = gate();
    expect(box.textContent).toContain("This version of Ostley is below the minimum supported version 0.1.62. Download the latest Ostley to keep working — your projects and settings are kept.");
    expect([...box.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Download Ostley", "Check again"]);
    expect(document.activeElement.textContent).toBe("Download Ostley");
    expect(pageInert()).toEqual([true, "true"]);
    await page.click(document.activeElement);
    expect(road.sent("shell_open_url")).toEqual([{ url: DOWNLOAD_URL }]);
    expect(DOWNLOAD_URL).toMatch(/^https:\/\/[^/]+\/downloads\/linux$/);

    // Asked again, a failing check says so in the gate; once the floor is gone, the page is back.
    await page.click([...gate().querySelectorAll("button")].find((b) => b.textContent === "Check again"));
    expect(gate().querySelector("[role=alert]").textContent).toBe("The update service could not be reached.");
    floor = { floor: "0.1.50", below: false };
    await page.click([...gate().querySelectorAll("button")].find((b) => b.textContent === "Check again"));
    expect(gate()).toBe(null);
    expect(pageInert()).toEqual([false, null]);
    expect(page.button("⚠ Retry update check")).toBeTruthy();
  });

  it("turns the download gate into the install gate when a later check finds the release", async () => {
    let offer = null;
    shell({ ostley_version_floor: { floor: "0.1.61", below: true }, shell_update_check: () => offer });
    await page.render(<UpdateControl />);
    expect(gate().textContent).toContain("below the minimum supported version 0.1.61");
    offer = OFFER;
    await page.click([...gate().querySelectorAll("button")].find((b) => b.textContent === "Check again"));
    expect(gate().textContent).toContain("Install v0.1.61 to keep working");
  });

  it("shows the download failure in words when the opener refuses", async () => {
    shell({ ostley_version_floor: { floor: "0.1.61", below: true }, shell_open_url: () => { throw "The address is outside the allowed scope."; } });
    await page.render(<UpdateControl />);
    await page.click(document.activeElement);
    expect(gate().querySelector("[role=alert]").textContent).toBe("The address is outside the allowed scope.");
  });
});

describe("what's new", () => {
  const page = pageForEachTest();
  beforeEach(() => localStorage.clear());

  const title = () => document.querySelector("#whats-new-title")?.textContent ?? null;
  const bullets = () => [...document.querySelectorAll(".whats-new-list li")].map((li) => li.textContent);
  const NOTES_60 = { version: "0.1.60", bullets: ["Fixed login loop (ADR-12)", "ADR-7's rule now applies"] };

  it.each([
    ["a first start", null, { current: "0.1.60", installed: NOTES_60, latest: null }, null],
    ["the same version as last time", "0.1.60", { current: "0.1.60", installed: NOTES_60, latest: null }, null],
    ["an update without notes for it", "0.1.59", { current: "0.1.60", installed: null, latest: NOTES_61 }, null],
    ["an update whose notes are of another version", "0.1.59", { current: "0.1.60", installed: NOTES_61, latest: null }, null],
    ["an update", "0.1.59", { current: "0.1.60", installed: NOTES_60, latest: null }, "Updated to v0.1.60: what’s new"],
  ])("after %s", async (_, seen, answer, shown) => {
    if (seen) localStorage.setItem(LAST_SEEN_KEY, seen);
    shell({ ostley_whats_new: answer });
    await page.render(<WhatsNewDialog />);
    expect(title()).toBe(shown);
    expect(localStorage.getItem(LAST_SEEN_KEY)).toBe("0.1.60");
  });

  it("shows the notes once after an update, focused on Close", async () => {
    localStorage.setItem(LAST_SEEN_KEY, "0.1.59");
    shell({ ostley_whats_new: { current: "0.1.60", installed: NOTES_60, latest: null } });
    await page.render(<WhatsNewDialog />);
    const dialog = document.querySelector("[role=dialog]");
    expect(dialog.getAttribute("aria-labelledby")).toBe("whats-new-title");
    expect(bullets()).toEqual(["Fixed login loop", "the rule now applies"]);
    expect(document.activeElement.textContent).toBe("Close");
    await page.click(document.activeElement);
    expect(title()).toBe(null);
    page.close();
    const again = await import("../testing/kit.jsx").then((kit) => kit.mountPage());
    shell({ ostley_whats_new: { current: "0.1.60", installed: NOTES_60, latest: null } });
    await again.render(<WhatsNewDialog />);
    expect(title()).toBe(null);
    again.close();
  });

  it("shows nothing and stays usable when local storage cannot be reached", async () => {
    const broken = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => { throw new Error("denied"); });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => { throw new Error("denied"); });
    shell({ ostley_whats_new: { current: "0.1.60", installed: NOTES_60, latest: null } });
    await page.render(<><WhatsNewDialog /><WhatsNewHelpSection /></>);
    expect(title()).toBe(null);
    await page.click(page.button("What’s new in this version"));
    expect(title()).toBe("What’s new in v0.1.60");
    broken.mockRestore();
    vi.restoreAllMocks();
  });

  it.each([
    ["notes", { current: "0.1.60", installed: NOTES_60, latest: NOTES_61 }, "What’s new in v0.1.60", ["Fixed login loop", "the rule now applies"], ""],
    ["no notes", { current: "0.1.60", installed: null, latest: NOTES_61 }, "What’s new in v0.1.60", [], "No release notes are available for v0.1.60."],
  ])("shows the running version's %s when the Help page asks", async (_, answer, shownTitle, shownBullets, empty) => {
    localStorage.setItem(LAST_SEEN_KEY, "0.1.60");
    const road = shell({ ostley_whats_new: answer });
    await page.render(<><WhatsNewDialog /><WhatsNewHelpSection /></>);
    expect(title()).toBe(null);
    expect(page.$(".whats-new-help h2").textContent).toBe("What’s new");
    expect(page.$(".whats-new-help p").textContent).toBe("What changed in this version of Ostley.");
    await page.click(page.button("What’s new in this version"));
    expect(road.names()).toEqual(["ostley_whats_new", "ostley_whats_new"]);
    expect(title()).toBe(shownTitle);
    expect(bullets()).toEqual(shownBullets);
    expect(document.querySelector(".whats-new-empty")?.textContent ?? "").toBe(empty);
  });

  it("shows nothing when the Help page asks and the answer cannot be read", async () => {
    shell({ ostley_whats_new: () => { throw "unreadable"; } });
    await page.render(<><WhatsNewDialog /><WhatsNewHelpSection /></>);
    await page.click(page.button("What’s new in this version"));
    expect(title()).toBe(null);
  });
});
