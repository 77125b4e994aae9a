// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, vi } from "vitest";
import { buttonTexts, commandRoad, flush, it, pageForEachTest } from "../testing/kit.jsx";
import { publishAfterCreate } from "../project/github.js";
import { NewProjectDialog } from "./NewProjectDialog.jsx";
import { errorWords, existingFolder, forkName } from "./newProject.js";

const page = pageForEachTest();
const $ = (selector) => page.host.querySelector(selector);
const type = async (input, value) => {
  await act(async () => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
};
const progress = (payload) => act(async () => window.__ostley_dispatch("clone-progress", payload));
const EXISTS = "EXISTS:C:\\code\\widgets:a folder already exists at C:\\code\\widgets — open it, re-clone over it, or clone under a new name";

describe("the dialog's rules", () => {
  it.each([
    ["https://github.com/acme/widgets.git", "", "widgets-fork"],
    ["https://github.com/acme/widgets/", "", "widgets-fork"],
    ["https://github.com/acme/widgets", "app-v9", "app-v10"],
    ["git@github.com:acme/app-v2.git", "", "app-v3"],
    ["https://github.com/", "", "github.com-fork"],
    ["/", " ", "repo-fork"],
  ])("a fork of %s named %j becomes %s", (url, typed, name) => {
    expect(forkName(url, typed)).toBe(name);
  });

  it("reads the whole path of an existing folder, a drive letter's colon included, and shows only the sentence", () => {
    expect(existingFolder(EXISTS)).toEqual({
      path: "C:\\code\\widgets",
      sentence: "a folder already exists at C:\\code\\widgets — open it, re-clone over it, or clone under a new name",
    });
    expect(errorWords(EXISTS)).toBe("a folder already exists at C:\\code\\widgets — open it, re-clone over it, or clone under a new name");
    expect(existingFolder("invalid repository URL: x")).toBeNull();
    expect(errorWords("invalid repository URL: x")).toBe("invalid repository URL: x");
  });
});

describe("the dialog", () => {
  it("takes the focus into the name field, keeps Tab inside, and gives the focus back to its opener on Escape", async () => {
    commandRoad({});
    function Opens() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" className="opener" onClick={() => setOpen(true)}>New Project</button>
          {open && <NewProjectDialog onOpen={() => {}} onClose={() => setOpen(false)} />}
        </>
      );
    }
    await page.render(<Opens />);
    const opener = $(".opener");
    opener.focus();
    await page.click(opener);
    expect($("[role=dialog]").getAttribute("aria-labelledby")).toBe("np-title");
    expect(document.activeElement).toBe($("#np-name"));
    const buttons = [...$(".np-card").querySelectorAll("button:not([disabled])")];
    buttons.at(-1).focus();
    await act(async () => buttons.at(-1).dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true })));
    expect($(".np-card").contains(document.activeElement)).toBe(true);
    await act(async () => document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect($(".np-card")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

describe("the create tab", () => {
  it("creates only with a location and a name, remembers a project to publish and opens its folder", async () => {
    const road = commandRoad({ shell_dialog_open: "/home/u/code", create_project: "/home/u/code/my-app" });
    const onOpen = vi.fn();
    await page.render(<NewProjectDialog onOpen={onOpen} onClose={() => {}} />);
    const go = () => page.button("Create project");
    expect(go().disabled).toBe(true);
    await type($("#np-name"), "my-app");
    expect(go().disabled).toBe(true);
    await page.click(page.button("Choose a location…"));
    expect(page.button("…/u/code")).toBeTruthy();
    expect(go().disabled).toBe(false);
    await act(async () => $(".np-check input").click());
    await page.click(go());
    expect(road.calls.at(-1)).toEqual(["create_project", { parent: "/home/u/code", name: "my-app" }]);
    expect(onOpen).toHaveBeenCalledWith("/home/u/code/my-app");
    expect(publishAfterCreate.has("/home/u/code/my-app")).toBe(true);
    publishAfterCreate.clear();
  });

  it("shows the back end's refusal in its words and creates on Enter", async () => {
    commandRoad({ shell_dialog_open: "/p", create_project: () => { throw "use a simple project name (no slashes, no leading dot)"; } });
    const onOpen = vi.fn();
    await page.render(<NewProjectDialog onOpen={onOpen} onClose={() => {}} />);
    await page.click(page.button("Choose a location…"));
    await type($("#np-name"), ".hidden");
    await act(async () => $("#np-name").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await flush();
    expect($(".np-err").textContent).toBe("use a simple project name (no slashes, no leading dot)");
    expect(onOpen).not.toHaveBeenCalled();
    await page.click(page.button("Open folder"));
    expect($(".np-err")).toBeNull();
  });
});

describe("the clone tab", () => {
  const openClone = async (table, onOpen = vi.fn()) => {
    const road = commandRoad({ get_default_repos_dir: "/home/u/.nestrel/ostley/repos", ...table });
    await page.render(<NewProjectDialog onOpen={onOpen} onClose={() => {}} />);
    await page.click(page.button("Clone GitHub"));
    return road;
  };

  it("sends the URL trimmed but otherwise as typed, follows only its own clone's progress, and opens the clone", async () => {
    const onOpen = vi.fn();
    const road = await openClone({ clone_repo: "wait" }, onOpen);
    expect($(".np-hint").textContent).toContain("Default clone folder: …/ostley/repos");
    await type($("#np-url"), "  file:///tmp/src/widgets.git;touch x ");
    await type($("#np-fork"), " mine ");
    await page.click(page.button("Clone"));
    expect(road.calls.at(-1)).toEqual(["clone_repo", { url: "file:///tmp/src/widgets.git;touch x", parent: null, nameOverride: "mine", overwrite: false }]);
    const bar = $(".np-progress");
    expect(bar.getAttribute("aria-valuetext")).toBe("Connecting…");
    await progress({ url: "https://github.com/other/repo", phase: "Receiving objects", pct: 90, overall: 80 });
    expect(bar.getAttribute("aria-valuenow")).toBe("0");
    await progress({ url: "file:///tmp/src/widgets.git;touch x", phase: "Receiving objects", pct: 40, overall: 30 });
    expect([bar.getAttribute("aria-valuenow"), bar.textContent]).toEqual(["30", "Receiving objects · 40%"]);
    expect(page.button("Cloning…").disabled).toBe(true);
    expect($("#np-url").disabled).toBe(true);
    await act(async () => road.waits.clone_repo.resolve("/home/u/.nestrel/ostley/repos/mine"));
    await flush();
    expect(onOpen).toHaveBeenCalledWith("/home/u/.nestrel/ostley/repos/mine");
    expect($(".np-progress")).toBeNull();
  });

  it("cancels the running clone by its URL and shows the back end's answer", async () => {
    const road = await openClone({ clone_repo: "wait", clone_cancel: true });
    await type($("#np-url"), "file:///tmp/w.git");
    await page.click(page.button("Clone"));
    await page.click(page.button("Cancel clone"));
    expect(road.calls.at(-1)).toEqual(["clone_cancel", { url: "file:///tmp/w.git" }]);
    await act(async () => road.waits.clone_repo.reject("the clone was cancelled"));
    await flush();
    expect($(".np-err").textContent).toBe("the clone was cancelled");
    expect(page.button("Clone").disabled).toBe(false);
  });

  it("offers the three actions for a folder that exists", async () => {
    let answer = () => { throw EXISTS; };
    const onOpen = vi.fn();
    const road = await openClone({ clone_repo: (args) => answer(args) }, onOpen);
    await type($("#np-url"), "https://github.com/acme/widgets.git");
    await page.click(page.button("Clone"));
    expect($(".np-err").textContent).toMatch(/^a folder already exists at /);
    expect(buttonTexts($(".clone-conflict-actions"))).toEqual([
      "📁 Open existing project (C:\\code\\widgets)", "🔄 Overwrite & Re-clone", "🌿 Clone as new version / fork",
    ]);
    await page.click(page.button("🌿 Clone as new version / fork"));
    expect($("#np-fork").value).toBe("widgets-fork");
    expect(road.names().filter((n) => n === "clone_repo")).toHaveLength(1);
    answer = () => "/r/widgets";
    await page.click(page.button("🔄 Overwrite & Re-clone"));
    expect(road.calls.at(-1)).toEqual(["clone_repo", { url: "https://github.com/acme/widgets.git", parent: null, nameOverride: "widgets-fork", overwrite: true }]);
    expect(onOpen).toHaveBeenLastCalledWith("/r/widgets");
  });

  it("changes the default clone folder only when the back end takes it", async () => {
    const road = await openClone({ shell_dialog_open: "/data/repos", set_default_repos_dir: () => { throw "could not save the settings"; } });
    await page.click(page.button("Change default…"));
    expect(road.calls.at(-1)).toEqual(["set_default_repos_dir", { dir: "/data/repos" }]);
    expect($(".np-hint").textContent).toContain("…/ostley/repos");
    expect(page.button("Vemra’s repos folder")).toBeTruthy();
    expect(page.host.textContent).toContain("could not save the settings");
  });

  it("does not open a clone that finishes after the dialog closed", async () => {
    const onOpen = vi.fn();
    const road = await openClone({ clone_repo: "wait" }, onOpen);
    await type($("#np-url"), "file:///tmp/w.git");
    await page.click(page.button("Clone"));
    await page.render(<div />);
    await act(async () => road.waits.clone_repo.resolve("/r/w"));
    await flush();
    expect(onOpen).not.toHaveBeenCalled();
  });
});

describe("the shell's host of the dialog", () => {
  it("opens the yielded folder as the project, on its page when it is to be published", async () => {
    const { NewProjectHost } = await import("./NewProjectHost.jsx");
    const { OstleyProviders } = await import("../shell/OstleyContext.jsx");
    commandRoad({ shell_dialog_open: "/code/old", create_project: "/code/new" });
    const context = { newProjectOpen: true, setNewProjectOpen: vi.fn(), project: { openFolder: vi.fn() }, go: vi.fn() };
    const host = (value) => <OstleyProviders value={value}><NewProjectHost /></OstleyProviders>;
    await page.render(host(context));
    await flush();
    await page.click(page.button("Open folder"));
    await page.click(page.button("Browse…"));
    expect(context.project.openFolder).toHaveBeenCalledWith("/code/old");
    expect(context.setNewProjectOpen).toHaveBeenCalledWith(false);
    expect(context.go).toHaveBeenLastCalledWith({ name: "home" });
    publishAfterCreate.add("/code/new");
    await page.click(page.button("Create new"));
    await page.click(page.button("Choose a location…"));
    await type($("#np-name"), "new");
    await page.click(page.button("Create project"));
    expect(context.go).toHaveBeenLastCalledWith({ name: "project", path: "/code/new" });
    publishAfterCreate.clear();
    await page.render(host({ ...context, newProjectOpen: false }));
    expect($(".np-modal")).toBeNull();
  });
});
