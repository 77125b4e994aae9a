// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { commandRoad, findButton, settle, useTestRoot } from "../testing/kit.jsx";
import { ExportDocButton } from "./ExportDocButton.jsx";

const view = useTestRoot();
const click = (el) => act(async () => el.click());
const DAY = () => new Date(2026, 11, 17, 10, 0);

async function openDialog(table) {
  const road = commandRoad(table);
  view.render(<ExportDocButton root="/home/u/app" question="Why is the config TOML?" answer="Because **ADR-3**." now={DAY} />);
  await click(findButton("Export as doc"));
  return road;
}
const field = () => view.$(".export-path input");
async function type(value) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field(), value);
    field().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("exporting an answer as a document", () => {
  it("proposes a path per format and saves the chosen format there", async () => {
    const road = await openDialog({ export_doc: ({ path }) => "/home/u/app/" + path });
    expect(view.$("h2").textContent).toBe("Export this answer as a doc?");
    expect(view.$(".confirm-body").textContent).toBe("Vemra writes one self-contained HTML file with the diagrams. Nothing else changes.");
    expect(field().value).toBe("docs/architecture/why-is-the-config-toml-2026-12-17.html");
    await click(view.$$('input[type="radio"]')[1]);
    expect(field().value).toBe("docs/architecture/why-is-the-config-toml-2026-12-17.md");
    expect(view.$(".confirm-body").textContent).toBe("Vemra writes one Markdown file. Nothing else changes.");
    await click(findButton("Save"));
    await settle();
    expect(road.sent("export_doc")).toEqual([{
      root: "/home/u/app", kind: "doc", path: "docs/architecture/why-is-the-config-toml-2026-12-17.md", overwrite: false,
      content: "# Why is the config TOML?\n\n> Why is the config TOML?\n\n_Exported from Vemra Explore · 2026-12-17_\n\nBecause **ADR-3**.\n",
    }]);
    expect(view.$(".export-saved").textContent).toBe("Saved /home/u/app/docs/architecture/why-is-the-config-toml-2026-12-17.md");
  });

  it("offers to replace a file that already exists, and saves over it only then", async () => {
    const road = await openDialog({
      export_doc: ({ path, overwrite }) => {
        if (!overwrite) throw "/home/u/app/" + path + " already exists";
        return "/home/u/app/" + path;
      },
    });
    await type("notes/why.html");
    await click(findButton("Save"));
    await settle();
    expect(view.$('[role="alert"]').textContent).toBe("/home/u/app/notes/why.html already existsReplace it");
    await click(findButton("Replace it"));
    await settle();
    expect(road.sent("export_doc").map((a) => [a.path, a.overwrite])).toEqual([["notes/why.html", false], ["notes/why.html", true]]);
    expect(road.sent("export_doc")[1].content).toContain("<strong>ADR-3</strong>");
    expect(view.$(".export-saved").textContent).toBe("Saved /home/u/app/notes/why.html");
  });

  it("takes a place chosen in the save dialog, inside the project as a path of it", async () => {
    const road = await openDialog({ shell_dialog_save: "/home/u/app/docs/x.html", export_doc: ({ path }) => path });
    const save = road;
    await click(findButton("Choose location…"));
    await settle();
    expect(field().value).toBe("docs/x.html");
    expect(save.calls.find(([cmd]) => cmd !== "export_doc")[1]).toMatchObject({
      defaultPath: "why-is-the-config-toml-2026-12-17.html", filters: [{ name: "HTML", extensions: ["html"] }],
    });
    await act(async () => view.$(".export-dialog").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(view.$(".export-dialog")).toBe(null);
    expect(document.activeElement.textContent).toBe("Export as doc");
  });
});
