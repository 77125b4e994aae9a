// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect } from "vitest";
import { it, useTestRoot } from "../testing/kit.jsx";
import { OstleyProviders } from "../shell/OstleyContext.jsx";
import { EngineProvider } from "../tasks/EngineProvider.jsx";
import { TaskStore } from "../tasks/taskStore.js";
import { SearchPalette } from "./SearchPalette.jsx";
import { allHits, searchHits } from "./searchHits.js";

const view = useTestRoot();
const key = (el, k, extra = {}) => act(async () => el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, ...extra })));
const type = (el, text) => act(async () => {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  set.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
});
const labels = () => [...document.querySelectorAll(".sp-hit .sp-label")].map((e) => e.textContent);
const onHit = () => document.querySelector(".sp-hit.on .sp-label")?.textContent;

const projects = (n) => Array.from({ length: n }, (_, i) => ({ path: "/w/p" + i, name: "proj " + i }));
const task = (i) => ({ id: "t" + i, prompt: "live task " + i, cwd: "/w/p0", status: "running", exitCode: null, chat: { items: [] } });

describe("search hits", () => {
  it("lists projects, then up to 8 live tasks, then the pages, at most 12", () => {
    const hits = searchHits(allHits(projects(2), Array.from({ length: 10 }, (_, i) => task(i))), "");
    expect(hits.map((h) => h.kind)).toEqual(["project", "project", ...Array(8).fill("task"), "page", "page"]);
    expect(searchHits(allHits(projects(1), []), "  HIST ").map((h) => h.key)).toEqual(["p:history"]);
  });
});

function Shell({ seen, projects: list }) {
  const [searchOpen, setSearchOpen] = useState(true);
  const [route, go] = useState({ name: "home" });
  seen.route = route;
  seen.open = searchOpen;
  seen.setSearchOpen = setSearchOpen;
  return (
    <OstleyProviders value={{ searchOpen, setSearchOpen, go, route, project: { projects: list, active: "" } }}>
      <button type="button" className="opener" onClick={() => setSearchOpen(true)}>Search</button>
      <SearchPalette />
    </OstleyProviders>
  );
}

async function mount(list = [{ local_path: "/w/shop", name: "shop" }]) {
  const store = new TaskStore();
  const seen = {};
  await act(async () => view.render(<EngineProvider store={store}><Shell seen={seen} projects={list} /></EngineProvider>));
  return seen;
}

describe("the search palette", { timeout: 20_000 }, () => {
  it("moves the selection within the list and opens the chosen hit", async () => {
    const seen = await mount();
    const field = document.querySelector(".sp-field");
    expect(document.activeElement).toBe(field);
    await type(field, "hist");
    expect(labels()).toEqual(["History"]);
    await key(field, "ArrowDown");
    expect(onHit()).toBe("History");
    await type(field, "");
    await key(field, "ArrowDown");
    await key(field, "ArrowDown");
    expect(onHit()).toBe("Help");
    await type(field, "s");
    expect(onHit()).toBe("shop");
    await key(field, "Enter");
    expect(seen.open).toBe(false);
    expect(seen.route).toEqual({ name: "project", path: "/w/shop" });
  });

  it("does nothing on Enter without a hit, and gives the focus back on Escape", async () => {
    const seen = await mount();
    await act(async () => seen.setSearchOpen(false));
    const opener = document.querySelector(".opener");
    opener.focus();
    await act(async () => opener.click());
    const field = document.querySelector(".sp-field");
    await type(field, "zzz");
    expect(document.querySelector(".sp-none").textContent).toBe("Nothing matches “zzz”.");
    await key(field, "Enter");
    expect(seen.open).toBe(true);
    await key(field, "Escape");
    expect(seen.open).toBe(false);
    expect(document.activeElement).toBe(opener);
  });

  it("closes on a click beside it, but not when a press in its field is let go beside it", async () => {
    const seen = await mount();
    const backdrop = document.querySelector(".search-palette");
    const field = document.querySelector(".sp-field");
    await act(async () => {
      field.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      backdrop.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
    expect(seen.open).toBe(true);
    await act(async () => {
      backdrop.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      backdrop.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
    expect(seen.open).toBe(false);
  });

  it("keeps Tab inside the dialog, wrapping at both ends", async () => {
    await mount();
    const field = document.querySelector(".sp-field");
    const focusable = [field, ...document.querySelectorAll(".sp-hit")];
    await key(field, "Tab", { shiftKey: true });
    expect(document.activeElement).toBe(focusable.at(-1));
    await key(document.activeElement, "Tab");
    expect(document.activeElement).toBe(field);
  });
});
