import { describe, expect, it } from "vitest";
import { chipAction, chipLabel, githubChipState, loginProgress, NO_ANSWER, publishResult, pushSummary, refusalText, repoNameFromPath } from "./github.js";

const status = (rest) => ({ type: "github_status", installed: true, hint: "ok", login: "octo", ...rest });
const origin = (sync, extra = {}) => ({ origin: { url: "https://github.com/octo/app", github: true, sync, ...extra } });

describe("how the project stands with GitHub", () => {
  it("reads the chip's state and label from a status answer", () => {
    const cases = [
      [[{ type: "github_error", error: "gh_missing" }, status({})], "install", "Install GitHub CLI"],
      [[], "unavailable", "GitHub: update Vemra"],
      [[status({ installed: false })], "install", "Install GitHub CLI"],
      [[status({ hint: "refresh_scopes" })], "signin", "Sign in to GitHub"],
      [[status({ origin: {} })], "publish", "Publish to GitHub"],
      [[status({ origin: { url: "git@example.org:x.git", github: false } })], "other_remote", "Remote: not GitHub"],
      [[status(origin(undefined))], "published", "On GitHub ↗"],
      [[status(origin({ state: "up_to_date" }))], "published", "On GitHub ↗"],
      [[status(origin({ state: "not_pushed", ahead: 1 }))], "not_pushed", "Not pushed · Push"],
      [[status(origin({ state: "ahead", ahead: 3, branch: "main" }))], "ahead", "Ahead 3 · Push"],
      [[status(origin({ state: "behind", behind: 2 }))], "behind", "Behind 2 ↗"],
      [[status(origin({ state: "diverged" }))], "diverged", "Diverged ↗"],
      [[status(origin({ state: "no_commits" }))], "no_commits", "No commits yet"],
      [[status(origin({ state: "rebasing" }))], "origin_set", "GitHub origin ↗"],
    ];
    for (const [events, state, label] of cases) {
      const view = githubChipState(events);
      expect([view.state, chipLabel(view)]).toEqual([state, label]);
    }
  });

  it("opens the origin for a state it does not know, and the push dialog when commits wait", () => {
    const view = githubChipState([status(origin({ state: "rebasing" }))]);
    expect([chipAction(view.state), view.url]).toEqual(["open", "https://github.com/octo/app"]);
    expect(chipAction("ahead")).toBe("push");
    expect(chipAction("no_commits")).toBe(null);
  });

  it("sums up the push", () => {
    const ahead = githubChipState([status(origin({ state: "ahead", ahead: 3, branch: "main", behind: -1 }))]);
    expect([ahead.ahead, ahead.behind]).toEqual([3, 0]);
    expect(pushSummary(ahead, "this computer")).toBe("3 commits on main are not on GitHub yet.");
    expect(pushSummary({ state: "not_pushed", ahead: 1, branch: null }, "this PC")).toBe("Nothing has been pushed yet: 1 commit is only on this PC.");
  });
});

describe("the sign-in", () => {
  it("goes from idle to the code to done, offering git's setup only after a skipped one", () => {
    expect(loginProgress([]).phase).toBe("idle");
    const code = [{ type: "github_login_line", line: "copy the code" }, { type: "github_device_code", code: "AB-12", url: "https://github.com/login/device" }];
    expect(loginProgress(code)).toEqual({ phase: "code", code: "AB-12", url: "https://github.com/login/device", lines: ["copy the code"] });
    const done = [...code, { type: "github_setup_git_disclosure", text: "git uses gh." }, { type: "github_login", ok: true, status: { login: "octo" }, setup_git: "skipped" }];
    expect(loginProgress(done)).toMatchObject({ phase: "done", ok: true, login: "octo", disclosure: "git uses gh.", askSetupGit: true });
    expect(loginProgress([...done.slice(0, 3), { type: "github_login", ok: true, setup_git: "done" }]).askSetupGit).toBe(false);
    expect(loginProgress([{ type: "github_login", ok: false }]).ok).toBe(false);
  });
});

describe("publishing", () => {
  it("reads the result of a create answer", () => {
    expect(publishResult([{ type: "github_repo", url: "https://github.com/o/a", visibility: "", existed: "yes" }])).toEqual({
      ok: true, url: "https://github.com/o/a", visibility: null, existed: false,
    });
    expect(publishResult([{ type: "github_error", error: "name_taken", suggestion: "a-2", findings: "none", origin: "" }])).toEqual({
      ok: false, error: "name_taken", message: "", suggestion: "a-2",
    });
    expect(publishResult([{ type: "github_raw", line: "?" }])).toEqual({ ok: false, error: "gh_failed", message: NO_ANSWER });
    expect(refusalText("invalid_name")).toBe('Use letters, digits, ".", "_" or "-" (no leading "-").');
    expect(refusalText("gh_failed")).toBe("Publishing failed. See the message below.");
  });

  it("names the repository after the folder", () => {
    const cases = [
      ["C:\\Users\\me\\My App!", "My-App"],
      ["/home/me/shop/", "shop"],
      ["/home/me/.hidden-", "hidden"],
      ["/home/me/ünï", "n"],
      ["/home/me/ü!", "project"],
      ["/", "project"],
      ["/x/" + "a".repeat(120), "a".repeat(100)],
    ];
    for (const [folder, name] of cases) expect(repoNameFromPath(folder)).toBe(name);
  });
});
