import { describe, expect, it } from "vitest";
import { memoryStorage } from "./memoryStorage.js";
import { defaultPrefs, migrateLegacyPrefs, PREFS_KEY, readPrefs, setPrefs } from "./prefs.js";

describe("preferences", () => {
  it.each([
    ["missing", undefined],
    ["not JSON", "{oops"],
    ["an array", "[1,2]"],
    ["a number", "7"],
  ])("a %s value reads as the defaults", (_, stored) => {
    const storage = memoryStorage(stored === undefined ? {} : { [PREFS_KEY]: stored });
    expect(readPrefs(storage)).toEqual(defaultPrefs());
  });

  it("lays stored fields over the defaults and keeps unknown ones", () => {
    const storage = memoryStorage({ [PREFS_KEY]: JSON.stringify({ perm: "manual", future: 3 }) });
    const prefs = readPrefs(storage);
    expect(prefs.appearance).toBe("system");
    expect(prefs.perm).toBe("manual");
    expect(prefs.future).toBe(3);
  });

  it("writes the whole merged object and returns it", () => {
    const storage = memoryStorage({ [PREFS_KEY]: JSON.stringify({ perm: "manual" }) });
    const next = setPrefs({ appearance: "dark" }, storage);
    expect(next).toMatchObject({ perm: "manual", appearance: "dark", safeCopy: true });
    expect(JSON.parse(storage.getItem(PREFS_KEY))).toEqual(next);
  });

  it("behaves as empty when storage throws", () => {
    const broken = {
      getItem() {
        throw new Error("denied");
      },
      setItem() {
        throw new Error("denied");
      },
    };
    expect(readPrefs(broken)).toEqual(defaultPrefs());
    expect(setPrefs({ perm: "manual" }, broken).perm).toBe("manual");
  });

  it("carries the older keys over once, leaving them in place", () => {
    const storage = memoryStorage({
      "nestrel-ostley-last-project": "/home/u/app",
      "nestrel-ostley-onboarded": "1",
      "nestrel-ostley-tiles:/home/u/app": JSON.stringify({ pinned: ["a"] }),
      "nestrel-ostley-tiles:/bad": "{nope",
    });
    expect(migrateLegacyPrefs(storage, () => ({ empty: true }))).toBe(true);
    const prefs = readPrefs(storage);
    expect(prefs.lastProject).toBe("/home/u/app");
    expect(prefs.welcomeSeen).toBe(true);
    expect(prefs.tiles).toEqual({ "/home/u/app": { pinned: ["a"] }, "/bad": { empty: true } });
    expect(storage.getItem("nestrel-ostley-last-project")).toBe("/home/u/app");
    expect(migrateLegacyPrefs(storage)).toBe(false);
  });

  it("stores nothing when no older key exists", () => {
    const storage = memoryStorage();
    expect(migrateLegacyPrefs(storage)).toBe(false);
    expect(storage.getItem(PREFS_KEY)).toBeNull();
  });
});
