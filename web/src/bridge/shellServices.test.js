import { afterEach, describe, expect, it, vi } from "vitest";
import {
  checkForUpdate,
  onFilesDropped,
  pickExportPath,
  pickMessageFiles,
  pickProjectFiles,
  pickProjectFolder,
} from "./shellServices.js";
import { installFakeShell } from "../testing/kit.jsx";

afterEach(() => vi.unstubAllGlobals());

describe("pickers", () => {
  it.each([
    ["a chosen folder", "/home/u/app", "/home/u/app"],
    ["cancel", null, null],
  ])("the folder picker gives the path on %s", async (_case, answer, path) => {
    const { calls } = installFakeShell({ shell_dialog_open: () => answer });
    await expect(pickProjectFolder()).resolves.toBe(path);
    expect(calls[0].args).toEqual({ title: "Open or create a project folder", directory: true, multiple: false });
  });

  it.each([
    ["one path", "/p/a.png", ["/p/a.png"]],
    ["several paths", ["/p/a.png", "/p/b.txt"], ["/p/a.png", "/p/b.txt"]],
    ["cancel", null, []],
  ])("the project file picker gives a list for %s", async (_case, answer, paths) => {
    const { calls } = installFakeShell({ shell_dialog_open: () => answer });
    await expect(pickProjectFiles("/p")).resolves.toEqual(paths);
    expect(calls[0].args).toEqual({
      title: "Attach files or images from this project",
      directory: false,
      multiple: true,
      defaultPath: "/p",
    });
  });

  it("starts the project file picker nowhere for an empty folder", async () => {
    const { calls } = installFakeShell({ shell_dialog_open: () => null });
    await expect(pickProjectFiles("")).resolves.toEqual([]);
    expect(calls[0].args.defaultPath).toBeNull();
  });

  it("titles the message file picker", async () => {
    const { calls } = installFakeShell({ shell_dialog_open: () => ["/x"] });
    await expect(pickMessageFiles()).resolves.toEqual(["/x"]);
    expect(calls[0].args.title).toBe("Attach files to this message");
  });

  it("passes the export options to the save dialog", async () => {
    const { calls } = installFakeShell({ shell_dialog_save: () => "/p/out.md" });
    const filters = [{ name: "MD", extensions: ["md"] }];
    await expect(pickExportPath({ defaultPath: "out.md", filters })).resolves.toBe("/p/out.md");
    expect(calls[0].args).toEqual({ title: "Save the export", defaultPath: "out.md", filters });
  });

  it("passes a failing dialog to the caller", async () => {
    installFakeShell({
      shell_dialog_save: () => {
        throw new Error("not allowed in this window");
      },
    });
    await expect(pickExportPath()).rejects.toBe("not allowed in this window");
  });
});

describe("onFilesDropped", () => {
  it("delivers drops with paths and their position, and nothing else", async () => {
    const { win } = installFakeShell();
    const drops = [];
    const off = await onFilesDropped((paths, position) => drops.push([paths, position]));

    win.__ostley_dispatch("shell-files-dropped", { paths: ["/a", "/b"], position: { x: 40, y: 12 } });
    win.__ostley_dispatch("shell-files-dropped", { paths: [] });
    win.__ostley_dispatch("shell-files-dropped", { paths: ["/c"] });
    win.__ostley_dispatch("shell-files-dropped", { paths: ["/d"], position: { x: null, y: 3 } });
    off();
    win.__ostley_dispatch("shell-files-dropped", { paths: ["/late"] });

    expect(drops).toEqual([
      [["/a", "/b"], { x: 40, y: 12 }],
      [["/c"], { x: -1, y: -1 }],
      [["/d"], { x: -1, y: -1 }],
    ]);
  });
});

describe("checkForUpdate", () => {
  it("gives null when there is no newer release", async () => {
    installFakeShell({ shell_update_check: () => null });
    await expect(checkForUpdate()).resolves.toBeNull();
  });

  it("gives the offer, whose install asks the shell for that version", async () => {
    const { calls } = installFakeShell({
      shell_update_check: () => ({
        version: "0.2.0",
        currentVersion: "0.1.60",
        date: "2025-05-01T00:00:00Z",
        body: "notes",
        rawJson: { version: "0.2.0", min_supported: "0.1.0" },
      }),
      shell_update_install: () => undefined,
    });
    const offer = await checkForUpdate();
    expect(offer).toMatchObject({
      version: "0.2.0",
      currentVersion: "0.1.60",
      date: "2025-05-01T00:00:00Z",
      body: "notes",
      rawJson: { min_supported: "0.1.0" },
    });
    await offer.downloadAndInstall();
    expect(calls.at(-1)).toEqual({ cmd: "shell_update_install", args: { version: "0.2.0" } });
  });

  it("passes a failing check to the caller", async () => {
    installFakeShell({
      shell_update_check: () => {
        throw new Error("the release record's signature does not verify");
      },
    });
    await expect(checkForUpdate()).rejects.toMatch(/signature/);
  });
});
