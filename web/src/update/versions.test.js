import { describe, expect, it } from "vitest";
import { cleanReleaseNote, validNotes, validWhatsNew } from "./releaseNotes.js";
import { isOlderVersion, isRequiredUpdate, reasonLine } from "./versions.js";

describe("version order", () => {
  it.each([
    ["0.1.59", "0.1.60", true],
    ["0.1.60", "0.1.60", false],
    ["0.1.61", "0.1.60", false],
    ["1.2", "1.2.0", false],
    ["1.2.0", "1.2", false],
    ["1.2", "1.2.1", true],
    ["0.1.60-beta", "0.1.60", false],
    ["0.1.9", "0.1.10", true],
    ["v1.0", "1.0.1", true],
    ["", "0.0.1", true],
    ["2.0", "10.0", true],
  ])("%s before %s: %s", (a, b, older) => {
    expect(isOlderVersion(a, b)).toBe(older);
  });
});

describe("a required offer and its reason", () => {
  const offer = (record) => ({ currentVersion: "0.1.60", version: "0.1.61", rawJson: record });
  it.each([
    ["the floor says below", offer({}), { floor: "0.1.61", below: true }, true],
    ["the floor says not below", offer({}), { floor: "0.1.50", below: false }, false],
    ["no floor answer", offer({}), null, false],
    ["a minimum above the running version", offer({ min_supported: "0.1.61" }), null, true],
    ["a minimum equal to the running version", offer({ min_supported: "0.1.60" }), null, false],
    ["an empty minimum", offer({ min_supported: "" }), null, false],
    ["a minimum that is not text", offer({ min_supported: 7 }), null, false],
    ["a record that is not an object", offer("min_supported"), null, false],
    ["no offer at all", null, { floor: "0.1.61", below: true }, false],
  ])("%s", (_, given, floor, required) => {
    expect(isRequiredUpdate(given, floor)).toBe(required);
  });

  it.each([
    ["a reason", { floor_reason: "  Sign-in changed.  " }, "Sign-in changed."],
    ["control characters", { floor_reason: "Old\u0000 sync\u0007\u0085 removed\n" }, "Old sync removed"],
    ["no reason", {}, ""],
    ["a reason that is not text", { floor_reason: ["x"] }, ""],
    ["a long reason", { floor_reason: "é".repeat(250) }, "é".repeat(200)],
  ])("%s", (_, record, line) => {
    expect(reasonLine(offer(record))).toBe(line);
  });
});

describe("cleaning a bullet of its references", () => {
  it.each([
    ["Fixed login loop (ADR-12)", "Fixed login loop"],
    ["See PR #42 for details", "for details"],
    ["Faster sync (ADR-3, cache warmup)", "Faster sync (cache warmup)"],
    ["ADR-7's rule now applies", "the rule now applies"],
    ["No references here , really", "No references here , really"],
    ["Exports work again (#128)", "Exports work again"],
    ["Search is faster, per CW-204 and GH-17.", "Search is faster."],
    ["Cleaner diffs (see ADR-4 § 2.1 and PR #9)", "Cleaner diffs"],
    ["Quicker start (issue #5; also startup cache)", "Quicker start (also startup cache)"],
    ["Quicker start (issue #5 and also #6)", "Quicker start"],
    ["Retries on 502 — O-12 — then gives up", "Retries on 502 — then gives up"],
    ["Dark theme on CW12–api.v2 #4a / everywhere", "Dark theme everywhere"],
    ["Colours as &#35; and C#12 stay", "Colours as &#35; and C#12 stay"],
    ["Reads ADR-1.md now", "Reads ADR-1.md now"],
    ["Paths like docs/ADR-4 stay", "Paths like docs/ADR-4 stay"],
    ["PR #12", ""],
  ])("%s → %s", (bullet, clean) => {
    expect(cleanReleaseNote(bullet)).toBe(clean);
  });
});

describe("release notes that count", () => {
  const notes = (bullets) => ({ version: "0.1.61", bullets });
  it.each([
    ["plain notes", notes(["Faster start"]), notes(["Faster start"])],
    ["eight bullets", notes(Array(8).fill("x")), notes(Array(8).fill("x"))],
    ["nine bullets", notes(Array(9).fill("x")), null],
    ["no bullets", notes([]), null],
    ["160 code points", notes(["😀".repeat(160)]), notes(["😀".repeat(160)])],
    ["161 code points", notes(["a".repeat(161)]), null],
    ["a zero-width character", notes(["Fast\u200bstart"]), null],
    ["a line separator", notes(["Fast\u2028start"]), null],
    ["a private-use character", notes(["Fast \ue000"]), null],
    ["a new line", notes(["Fast\nstart"]), null],
    ["an empty bullet", notes(["Fast", ""]), null],
    ["a bullet that is not text", notes(["Fast", 3]), null],
    ["a version that is not text", { version: 61, bullets: ["Fast"] }, null],
    ["bullets that are only references", notes(["PR #1", "(ADR-2)"]), null],
    ["one bullet of references among others", notes(["PR #1", "Faster start (ADR-9)"]), notes(["Faster start"])],
  ])("%s", (_, given, shown) => {
    expect(validNotes(given)).toEqual(shown);
  });

  it("keeps the installed notes only for the running version", () => {
    const latest = notes(["Newest"]);
    expect(validWhatsNew({ current: "0.1.61", installed: notes(["Here"]), latest })).toEqual({ current: "0.1.61", installed: notes(["Here"]), latest });
    expect(validWhatsNew({ current: "0.1.60", installed: notes(["Here"]), latest: null })).toEqual({ current: "0.1.60", installed: null, latest: null });
    expect(validWhatsNew({ installed: notes(["Here"]) })).toBe(null);
    expect(validWhatsNew("0.1.61")).toBe(null);
  });
});
