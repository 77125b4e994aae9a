// @vitest-environment jsdom
import { describe, expect, vi } from "vitest";
import { it, useTestRoot } from "../testing/kit.jsx";
import { EmptyState, emptyStateTexts } from "./EmptyState.jsx";

const view = useTestRoot();

describe("empty states", () => {
  it.each([
    [{ cause: "first-use", subject: "tasks" }, ["No tasks yet.", "Your tasks show up here once you start."]],
    [{ cause: "filtered", subject: "sessions", query: "auth" }, ["No sessions match “auth”.", "Try another word, or clear the search."]],
    [{ cause: "hidden", subject: "sessions", count: 4 }, ["All sessions here are hidden (4).", "Show them again from History."]],
    [{ cause: "no-permission", subject: "reviews" }, ["You don't have access to these reviews.", "Ask an admin of your org for access."]],
    [{ cause: "offline", subject: "runs" }, ["Can't reach Vemra to load runs.", "Check your connection, then try again."]],
    [{ cause: "folder-missing", subject: "sessions" }, ["The folder these sessions ran in is gone.", "Choose where it moved to continue them."]],
    [{ cause: "first-use", subject: "projects", first: "No projects yet.", next: "Open a folder from Home." }, ["No projects yet.", "Open a folder from Home."]],
  ])("%o reads %o", (props, texts) => {
    expect(emptyStateTexts(props)).toEqual(texts);
  });

  it("marks its cause, keeps both lines in the compact tooltip and runs its actions", () => {
    const run = vi.fn();
    view.render(<EmptyState compact cause="first-use" subject="tasks" action={{ label: "Start", onClick: run }} />);
    const block = view.host.querySelector(".empty-state");
    expect(block.dataset.cause).toBe("first-use");
    expect(block.className).toContain("compact");
    expect(block.title).toBe("No tasks yet. Your tasks show up here once you start.");
    view.host.querySelector("button.primary").click();
    expect(run).toHaveBeenCalledOnce();
  });
});
