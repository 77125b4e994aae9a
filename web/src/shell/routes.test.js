import { describe, expect, it } from "vitest";
import { parseRoute, routeHash } from "./routes.js";

describe("parseRoute", () => {
  it.each([
    ["", { name: "home" }],
    ["#", { name: "home" }],
    ["#/", { name: "home" }],
    ["#/task/abc?tab=changes", { name: "task", id: "abc", tab: "changes" }],
    ["#/task/abc?tab=nope", { name: "task", id: "abc" }],
    ["#/task/a%20b", { name: "task", id: "a%20b" }],
    ["#/task/", { name: "home" }],
    ["#/project/C%3A%5Cwork%5Capp/explore", { name: "explore", path: "C:\\work\\app" }],
    ["#/project/%2Fhome%2Fu%2Fapp", { name: "project", path: "/home/u/app" }],
    ["#/project/%E0%A4%A", { name: "home" }],
    ["#/project/x/flow/..abc", { name: "project", path: "x" }],
    ["#/project/x/flow/run-1", { name: "flow", path: "x", id: "run-1" }],
    ["#/project/x/flow/a..b", { name: "project", path: "x" }],
    ["#/project/x/flow/" + "a".repeat(129), { name: "project", path: "x" }],
    ["#/history/claude/abc%2Fdef", { name: "transcript", source: "claude", id: "abc/def" }],
    ["#/history/other/abc", { name: "home" }],
    ["#/history/codex/", { name: "home" }],
    ["#/history", { name: "history" }],
    ["#/settings/extra", { name: "home" }],
    ["#/settings", { name: "settings" }],
    ["#/mission", { name: "mission" }],
    ["#/nowhere", { name: "home" }],
  ])("%s", (hash, route) => {
    expect(parseRoute(hash)).toEqual(route);
  });
});

describe("routeHash", () => {
  it.each([
    [{ name: "home" }, "#/"],
    [{ name: "task", id: "abc" }, "#/task/abc"],
    [{ name: "task", id: "abc", tab: "checks" }, "#/task/abc?tab=checks"],
    [{ name: "project", path: "/home/u/my app" }, "#/project/%2Fhome%2Fu%2Fmy%20app"],
    [{ name: "explore", path: "C:\\w" }, "#/project/C%3A%5Cw/explore"],
    [{ name: "flow", path: "/p", id: "run-1" }, "#/project/%2Fp/flow/run-1"],
    [{ name: "transcript", source: "claude", id: "a/b" }, "#/history/claude/a%2Fb"],
    [{ name: "help" }, "#/help"],
  ])("%j gives %s and reads back", (route, hash) => {
    expect(routeHash(route)).toBe(hash);
    expect(parseRoute(hash)).toEqual(route);
  });
});
