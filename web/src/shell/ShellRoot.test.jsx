// @vitest-environment jsdom
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect } from "vitest";
import { commandRoad, it, pageForEachTest, settle, SIGNED_IN } from "../testing/kit.jsx";
import { readPrefs } from "./prefs.js";
import { loadScreens } from "./screens.jsx";
import { PageRoot } from "./PageRoot.jsx";

const PROJECTS = [{ id: "a", name: "alpha", local_path: "/w/alpha" }, { id: "b", name: "beta", local_path: "/w/beta" }];
const projectHash = (folder) => "#/project/" + encodeURIComponent(folder);

describe("the active project", () => {
  const page = pageForEachTest();
  beforeEach(async () => {
    localStorage.clear();
    window.location.hash = "";
    await loadScreens();
  });
  afterEach(() => (window.location.hash = ""));

  it("is the folder a project route shows from that route's first drawing, and stays it after leaving", async () => {
    commandRoad({ credentials_status: SIGNED_IN, list_projects: JSON.stringify(PROJECTS), history_list: [] });
    // Each drawing of the shell: the project page's title, and whether it holds the active
    // project's banner (it does only for the active project).
    const drawn = [];
    const note = () => {
      const title = document.querySelector(".project-page h1");
      if (title) drawn.push([title.textContent, Boolean(document.querySelector(".project-page .pp-banner"))]);
    };
    await page.render(<Profiler id="shell" onRender={note}><PageRoot /></Profiler>);
    expect(page.$(".home-project").textContent).toBe("alpha ▾");

    window.location.hash = projectHash("/w/beta");
    await settle(50);
    expect(page.$(".project-page h1").textContent).toBe("beta");
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.filter(([, banner]) => !banner)).toEqual([]);
    expect(readPrefs().lastProject).toBe("/w/beta");

    window.location.hash = "";
    await settle(50);
    expect(page.$(".home-project").textContent).toBe("beta ▾");
  });

  it("is the folder of the route the window opens on", async () => {
    window.location.hash = projectHash("/w/beta");
    commandRoad({ credentials_status: SIGNED_IN, list_projects: JSON.stringify(PROJECTS), history_list: [] });
    await page.render(<PageRoot />);
    await settle(50);
    expect(page.$(".project-page .pp-banner")).not.toBeNull();
    window.location.hash = "";
    await settle(50);
    expect(page.$(".home-project").textContent).toBe("beta ▾");
  });
});
