// @vitest-environment jsdom
import { describe, expect } from "vitest";
import { commandRoad, it, pageForEachTest } from "../testing/kit.jsx";
import { SessionDecisions } from "./ReviewDecisions.jsx";

const page = pageForEachTest();
const $ = (selector) => page.host.querySelector(selector);
const $$ = (selector) => [...page.host.querySelectorAll(selector)];
const entry = (over = {}) => ({ kind: "framework", id: "e1", domain: "review", run: "r", decision: "fixed", subject: { type: "finding", id: "F-1" },
  reason_codes: [], evidence_ids: [], changes: [{ file: "src/a.js" }], ...over });

describe("a session's review decisions", () => {
  it("lists what a member may see, and says why a file did not open", async () => {
    const road = commandRoad({
      session_decisions: { session: "ses-1234567890", entries: [entry(), entry({ id: "e2", audience: "admin" })] },
      review_ledger: [], project_repo_url: () => { throw "no origin"; },
      project_file_open: () => { throw "the file is gone"; },
    });
    await page.render(<SessionDecisions cwd="/home/u/app" session="ses-1234567890" />);
    expect(road.sent("session_decisions")).toEqual([{ cwd: "/home/u/app", id: "ses-1234567890" }]);
    expect($(".review-decisions .plan-head").textContent).toBe("Review decisions session ses-1234");
    expect($$(".rv-line").map((l) => l.textContent)).toEqual(["Fixed F-1"]);
    await page.click($(".rv-head"));
    expect($(".rv-consequence").textContent).toBe("Fixed during this task.");
    await page.click($(".rv-links a"));
    expect(road.sent("project_file_open")).toEqual([{ cwd: "/home/u/app", path: "src/a.js" }]);
    expect($(".rv-error").textContent).toBe("Could not open src/a.js: the file is gone");
  });

  it("says so when every review entry is for admins", async () => {
    commandRoad({ session_decisions: { session: null, entries: [entry({ audience: "admin" })] }, review_ledger: [], project_repo_url: null });
    await page.render(<SessionDecisions cwd="/home/u/app" session={null} />);
    expect($(".review-decisions .muted").textContent).toBe("No review decisions visible to you in this session.");
  });
});
