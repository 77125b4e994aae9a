// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, vi } from "vitest";
import { ProjectSwitcher } from "../home/ProjectSwitcher.jsx";
import { commandRoad, inShell, it, useTestRoot } from "../testing/kit.jsx";
import { RecentItem } from "./RecentItem.jsx";
import { Sidebar } from "./Sidebar.jsx";

const view = useTestRoot();
const NINE = Array.from({ length: 9 }, (_, n) => ({ local_path: "/w/p" + n, name: "p" + n }));
const project = (over = {}) => ({ projects: NINE, projectsLoaded: true, active: "/w/p0", unmerged: 0, setActive: vi.fn(), openFolder: vi.fn(), nameOf: (f) => f.split("/").pop(), ...over });

async function renderSidebar(context) {
  commandRoad({ list_live_tasks: [], list_restored_tasks: [] });
  const shell = { route: { name: "home" }, go: vi.fn(), prefs: {}, history: null, creds: [true, "vk_12", "https://gw.example:8443/v1"], setSearchOpen: vi.fn(), setNewProjectOpen: vi.fn(), ...context };
  await act(async () => view.render(inShell(<Sidebar />, shell)));
}

describe("the sidebar", () => {
  it("shows eight of nine projects, with an open unregistered folder first and its copies to apply", async () => {
    await renderSidebar({ project: project({ active: "/w/new", unmerged: 2 }) });
    const names = [...view.host.querySelectorAll(".side-project")].map((b) => b.textContent);
    expect(names).toEqual(["▸ new2 to apply", "▸ p0", "▸ p1", "▸ p2", "▸ p3", "▸ p4", "▸ p5", "▸ p6"]);
    expect(view.host.querySelector(".side-conn").textContent.trim()).toBe("gw.example:8443");
  });

  it("expands from the rail and collapses on Escape", async () => {
    await renderSidebar({ project: project() });
    const nav = view.host.querySelector("nav.sidebar");
    await act(async () => view.host.querySelector(".side-rail-toggle").click());
    expect(nav.classList.contains("expanded")).toBe(true);
    expect(view.host.querySelector(".side-rail-toggle").getAttribute("aria-label")).toBe("Hide sidebar");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(nav.classList.contains("expanded")).toBe(false);
  });

  it("leads home from its logo and from the rail", async () => {
    for (const selector of [".side-home", ".side-rail-home"]) {
      const go = vi.fn();
      await renderSidebar({ project: project(), go, route: { name: "settings" } });
      await act(async () => view.host.querySelector(selector).click());
      expect(go).toHaveBeenCalledWith({ name: "home" });
    }
  });

  const live = { id: "t1", prompt: "Fix the header", cwd: "/w/p0", chat: { items: [], work: {} }, activeAt: 1 };
  it.each([
    ["Projects", ".side-rail-projects", ".side-project", "▸ p0"],
    ["Recent", ".side-rail-recent", ".side-recent", "Fix the header"],
  ])("unfolds from the rail's %s with that group's first entry in focus", async (_, rail, entry, text) => {
    commandRoad({ list_live_tasks: [live], list_restored_tasks: [] });
    const shell = { route: { name: "home" }, go: vi.fn(), prefs: {}, history: [], creds: [true, "vk_12", "https://gw.example"], setSearchOpen: vi.fn(), setNewProjectOpen: vi.fn(), project: project() };
    await act(async () => view.render(inShell(<Sidebar />, shell)));
    await act(async () => view.host.querySelector(rail).click());
    expect(view.host.querySelector("nav.sidebar").classList.contains("expanded")).toBe(true);
    expect(document.activeElement).toBe(view.host.querySelector(entry));
    expect(document.activeElement.textContent).toContain(text);
  });

  it("lets the switcher list all nine", async () => {
    await act(async () => view.render(<ProjectSwitcher project={project()} onNewProject={() => {}} />));
    await act(async () => view.host.querySelector(".home-project").click());
    const radios = [...view.host.querySelectorAll('[role="menuitemradio"]')];
    expect(radios).toHaveLength(9);
    expect(radios[0].getAttribute("aria-checked")).toBe("true");
  });
});

describe("a recent task dragged away", () => {
  const item = { key: "live:t1", kind: "live", source: "live", id: "t1", title: "t1", project: "p", status: "running" };
  it.each([
    ["outside the window", -20, 40, true],
    ["below the window", 10, 10000, true],
    ["at the top-left corner", 0, 0, false],
    ["inside", 30, 30, false],
  ])("%s", async (_, x, y, opens) => {
    const openWindow = vi.fn();
    await act(async () => view.render(<RecentItem item={item} on={false} onOpen={() => {}} openWindow={openWindow} />));
    const row = view.host.querySelector(".side-recent");
    await act(async () => row.dispatchEvent(new MouseEvent("dragend", { bubbles: true, clientX: x, clientY: y })));
    expect(openWindow).toHaveBeenCalledTimes(opens ? 1 : 0);
  });

  it("opens in a new window from its context menu", async () => {
    const openWindow = vi.fn();
    await act(async () => view.render(<RecentItem item={item} on={false} onOpen={() => {}} openWindow={openWindow} />));
    await act(async () => view.host.querySelector(".side-recent").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 5, clientY: 6 })));
    const entry = view.host.querySelector(".recent-menu [role=menuitem]");
    expect(document.activeElement).toBe(entry);
    await act(async () => entry.click());
    expect(openWindow).toHaveBeenCalledWith("t1");
    expect(view.host.querySelector(".recent-menu")).toBeNull();
  });

  it("is not offered for a past session", async () => {
    await act(async () => view.render(<RecentItem item={{ ...item, kind: "history", source: "codex" }} on={false} onOpen={() => {}} openWindow={() => {}} />));
    const row = view.host.querySelector(".side-recent");
    expect(row.draggable).toBe(false);
    expect(row.querySelector(".hist-src").textContent).toBe("Codex");
  });
});
