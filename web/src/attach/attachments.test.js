import { describe, expect, it } from "vitest";
import {
  MB,
  attachmentChipLabel,
  attachmentKind,
  attachmentProblem,
  attachmentsForWire,
  draftsFromFiles,
  draftsFromPaths,
  sizeLabel,
} from "./attachments.js";

describe("attachmentKind", () => {
  it.each([
    ["photo.bin", "image/png", "image"],
    ["clip", "video/mp4", "video"],
    ["voice", "audio/ogg", "audio"],
    ["scan.bin", "application/pdf", "document"],
    ["notes", "text/plain", "document"],
    ["Shot.JPEG", "", "image"],
    ["report.docx", "application/octet-stream", "document"],
    ["main.rs", "", "document"],
    ["movie.MKV", "", "video"],
    ["song.flac", "", "audio"],
    ["archive.zip", "application/zip", "file"],
    ["Makefile", "", "file"],
  ])("%s (%s) is a %s", (name, mime, kind) => {
    expect(attachmentKind(name, mime)).toBe(kind);
  });
});

const draft = (name, klass, sizeMb, pasted = false) => ({
  id: name,
  name,
  klass,
  mime: "",
  size: Math.round(sizeMb * MB),
  ...(pasted ? { dataB64: "" } : { path: "/tmp/" + name }),
});
const many = (count, make) => Array.from({ length: count }, (_, at) => make(at));

describe("attachmentProblem", () => {
  it.each([
    ["nothing", [], null],
    ["an image just at its limit", [draft("a.png", "image", 10)], null],
    ["an image over its limit", [draft("a.png", "image", 10.5)], "a.png: image limit 10 MB exceeded"],
    [
      "six 2 MB images and a 600 MB video",
      [...many(6, (at) => draft(at + ".png", "image", 2)), draft("v.mp4", "video", 600)],
      "v.mp4: video limit 500 MB exceeded",
    ],
    ["eleven small images", many(11, (at) => draft(at + ".png", "image", 0.1)), "At most 10 images per message"],
    ["a pasted 150 MB document", [draft("big.pdf", "document", 150, true)], "big.pdf: document limit 50 MB exceeded"],
    [
      "a pasted 150 MB video",
      [draft("clip.mp4", "video", 150, true)],
      "clip.mp4: pasted files are limited to 100 MB — drag the file in or use the paperclip",
    ],
    ["a picked 150 MB video", [draft("clip.mp4", "video", 150)], null],
    ["21 files", many(21, (at) => draft(at + ".txt", "document", 0)), "At most 20 files per message"],
    ["two videos", [draft("a.mp4", "video", 1), draft("b.mp4", "video", 1)], "At most 1 video per message"],
    ["over 1024 MB in all", many(11, (at) => draft(at + ".bin", "file", 95)), "At most 1024 MB per message"],
    ["paths of unknown size", many(20, (at) => ({ ...draft(at + ".mov", "file", 0) })), null],
  ])("%s", (_case, drafts, problem) => {
    expect(attachmentProblem(drafts)).toBe(problem);
  });
});

describe("drafts", () => {
  it("takes the name of a picked path from its last segment, of either separator", () => {
    const [win, unix] = draftsFromPaths(["C:\\shots\\Screen.PNG", "/home/u/notes.md"]);
    expect(win).toMatchObject({ name: "Screen.PNG", klass: "image", mime: "", size: 0, path: "C:\\shots\\Screen.PNG" });
    expect(unix).toMatchObject({ name: "notes.md", klass: "document" });
    expect(win.id).not.toBe(unix.id);
  });

  it("names a pasted screenshot and carries its bytes as base64", async () => {
    const file = new File([new Uint8Array([104, 105, 0, 255])], "", { type: "image/jpeg" });
    const [pasted] = await draftsFromFiles([file]);
    expect(pasted.name).toMatch(/^screenshot-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.jpg$/);
    expect(pasted).toMatchObject({ klass: "image", mime: "image/jpeg", size: 4, dataB64: "aGkA/w==" });
  });

  it("sends a path alone, and data with its name", () => {
    const wire = attachmentsForWire([
      { id: "1", name: "a.txt", klass: "document", size: 0, path: "/p/a.txt", preview: "blob:x" },
      { id: "2", name: "b.png", klass: "image", size: 3, dataB64: "AAAA", mime: "image/png" },
      { id: "3", name: "c.bin", klass: "file", size: 0 },
    ]);
    expect(wire).toEqual([{ path: "/p/a.txt" }, { name: "b.png", dataB64: "AAAA" }, { name: "c.bin", dataB64: "" }]);
  });

  it.each([
    [0, "1 KB"],
    [1536, "2 KB"],
    [MB - 1, "1024 KB"],
    [MB, "1.0 MB"],
    [2.25 * MB, "2.3 MB"],
  ])("sizeLabel(%d) is %s", (bytes, label) => {
    expect(sizeLabel(bytes)).toBe(label);
  });

  it("labels a chip with name, kind and a known size", () => {
    expect(attachmentChipLabel({ name: "a.png", klass: "image", size: 2048 })).toBe("a.png · image · 2 KB");
    expect(attachmentChipLabel({ name: "b.md", klass: "document", size: 0 })).toBe("b.md · document");
  });
});
