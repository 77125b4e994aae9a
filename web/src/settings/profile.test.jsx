// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect } from "vitest";
import { AccountContext, DEFAULT_ACCOUNT } from "../account/AccountContext.jsx";
import { commandRoad, flush, it, pageForEachTest, WithPrefs } from "../testing/kit.jsx";
import { AgentRepliesCard } from "./AgentCards.jsx";
import { ExplainProfileCard } from "./ExplainProfileCard.jsx";
import { evidenceLine, profileEditArgs, profileFailure, profileRows, storedVoice } from "./profile.js";

describe("the explanation profile's rows and arguments", () => {
  it("keeps known dimensions in the table's order, then by topic, and reads bad values as their defaults", () => {
    const rows = profileRows({ dimensions: {
      "ED03:zeta": { familiarity: 2 },
      "ED03:alpha": { familiarity: 7, detail: "loud", source: "self", confidence: "high" },
      "ED01:ts": { familiarity: 4, source: "inferred" },
      "ED99:x": {},
      ":ED01": {},
      "ED02:react": {},
    } });
    expect(rows.map((r) => r.key)).toEqual(["ED01:ts", "ED02:react", "ED03:alpha", "ED03:zeta"]);
    expect(rows[2]).toMatchObject({ slug: "architecture", familiarity: 0, familiarityWord: "Unknown", detail: "standard", source: "you said so", confidence: "high" });
    expect(rows[1].confidence).toBe("none");
    expect(profileRows({ dimensions: { "ED77:x": {} } })).toEqual([]);
  });

  it.each([
    [[], undefined, "no evidence yet"],
    [[{ kind: "review_fix" }, { kind: "review_fix" }, { kind: "verified_task" }], undefined, "3 items (review fix, verified task)"],
    [[{ kind: "answer" }], "2026-11-02T10:00:00Z", "1 item (answer), last 2026-11-02"],
  ])("words the evidence %#", (evidence, at, line) => expect(evidenceLine(evidence, at)).toBe(line));

  it.each([
    ["ED01:ts", { familiarity: 3 }, ["edit", "language", "ts", "--familiarity", "3"]],
    ["ED05:pg", { detail: "compact" }, ["edit", "data", "pg", "--detail", "compact"]],
    ["ED05:pg", { detail: "default" }, ["edit", "data", "pg", "--detail", "default"]],
  ])("builds the edit of %s", (key, change, args) => expect(profileEditArgs(key, change)).toEqual(args));

  it.each([
    ["EDXX:ts", { familiarity: 1 }, "unknown dimension: EDXX:ts"],
    ["ED01:ts", { familiarity: 6 }, "familiarity is 0-5"],
    ["ED01:ts", { detail: "loud" }, "detail is guided, standard or compact"],
  ])("refuses the edit of %s", (key, change, text) => expect(() => profileEditArgs(key, change)).toThrow(text));

  it("words a failed command from err, else out, without its prefix", () => {
    expect(profileFailure({ err: "profile:   no such topic\n", out: "x" })).toBe("no such topic");
    expect(profileFailure({ err: "", out: " nope " })).toBe("nope");
  });

  it.each([
    [{ agent: { voice: { style: "ste", language: "pt-BR" } } }, { style: "ste", language: "pt-BR" }],
    [{ agent: { voice: { style: "loud", language: "english" } } }, { style: "raw", language: "en" }],
    [null, { style: "raw", language: "en" }],
  ])("reads the stored voice %#", (prefs, voice) => expect(storedVoice(prefs)).toEqual(voice));
});

const type = async (input, value) => {
  const proto = Object.getPrototypeOf(input);
  const setter = Object.getOwnPropertyDescriptor(proto, "value").set;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event(input.tagName === "SELECT" ? "change" : "input", { bubbles: true }));
  });
  await flush();
};

describe("the agent cards", () => {
  const page = pageForEachTest();
  beforeEach(() => localStorage.clear());

  const withAccount = (prefs, view) => (
    <AccountContext.Provider value={{ ...DEFAULT_ACCOUNT, signedIn: true, info: { prefs } }}>
      <WithPrefs>{view}</WithPrefs>
    </AccountContext.Provider>
  );

  it("starts a stored language outside the list as another language, and saves only a valid code", async () => {
    const road = commandRoad({ voice_prefs_put: null });
    await page.render(withAccount({ agent: { voice: { style: "ste", language: "sv" } } }, <AgentRepliesCard />));
    const select = page.host.querySelector("select");
    expect(select.value).toBe("other");
    const code = page.host.querySelector(".settings-code");
    expect(code.value).toBe("sv");
    const save = page.button("Save");
    await type(code, "english");
    expect(save.disabled).toBe(true);
    await type(code, "pt-BR");
    await page.click(save);
    expect(road.calls).toEqual([["voice_prefs_put", { style: "ste", language: "pt-BR" }]]);
    expect(page.host.querySelector("[role=status]").textContent).toBe("Saved. Applies to your next turn in Ostley and nestrelctl.");
  });

  it("disables the language under As written but still saves the last chosen one, and words a failure", async () => {
    commandRoad({ voice_prefs_put: () => { throw new Error("gateway 503: down"); } });
    await page.render(withAccount({ agent: { voice: { style: "raw", language: "de" } } }, <AgentRepliesCard />));
    expect(page.host.querySelector("select").disabled).toBe(true);
    expect(page.host.textContent).toContain("Replies are translated only with \"Short and plain\".");
    await page.click(page.button("Save"));
    expect(page.host.querySelector("[role=status]").textContent).toBe("Could not save: gateway 503: down");
    expect(page.host.querySelector("select").value).toBe("de");
  });

  it("runs each profile action through the command, shows its failure, and reloads", async () => {
    const profile = { steps: { self_description: false, sync: true }, dimensions: { "ED01:ts": { familiarity: 2, source: "self", confidence: "low" } } };
    const road = commandRoad({
      explain_profile: ({ args }) => {
        if (args[0] === "show") return { code: 0, out: JSON.stringify(profile), err: "" };
        if (args[0] === "opt-in") return { code: 1, out: "", err: "profile: sync needs a key" };
        return { code: 0, out: "done", err: "" };
      },
    });
    await page.render(<WithPrefs><ExplainProfileCard /></WithPrefs>);
    expect(page.host.textContent).toContain("It is stored on this device and, encrypted, on the gateway.");
    const familiarity = page.host.querySelector('[aria-label="Familiarity for ts"]');
    expect(familiarity.disabled).toBe(true);
    expect(familiarity.title).toBe("Turn on \"Tell Vemra what you know\" to correct familiarity");
    expect(page.host.textContent).toContain("confidence low · you said so");
    await page.click(page.host.querySelector(".xp-steps input"));
    expect(page.host.querySelector("[role=status]").textContent).toBe("sync needs a key");
    await type(page.host.querySelector('[aria-label="Detail for ts"]'), "compact");
    expect(road.calls.map(([, a]) => a.args.join(" "))).toContain("edit language ts --detail compact");
    await page.click(page.button("Delete my profile"));
    expect(page.host.textContent).toContain("Delete the whole profile here and on the gateway?");
    await page.click(page.button("Yes, delete it"));
    expect(road.calls.map(([, a]) => a.args.join(" "))).toContain("delete --yes");
    expect(road.calls.filter(([, a]) => a.args[0] === "show").length).toBeGreaterThanOrEqual(4);
  });

  it("says so when the profile cannot be read", async () => {
    commandRoad({ explain_profile: { code: 0, out: "not json", err: "" } });
    await page.render(<WithPrefs><ExplainProfileCard /></WithPrefs>);
    expect(page.host.querySelector("[role=status]").textContent).toBe("Could not read the profile.");
    expect(page.host.textContent).toContain("Every dimension is Unknown");
  });
});
