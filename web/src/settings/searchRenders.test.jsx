// @vitest-environment jsdom
// What one keystroke of the Settings search draws again: each card of the page is counted as it
// renders, and a keystroke may render only the cards it shows or hides.
import { act } from "react";
import { beforeEach, describe, expect, vi } from "vitest";
import { commandRoad, flush, it, pageForEachTest, SIGNED_IN, WithPrefs } from "../testing/kit.jsx";
import { SettingsScreen } from "./SettingsScreen.jsx";

const counted = vi.hoisted(() => {
  // Each card's component, by the card it draws.
  const CARDS = {
    AccountCard: "account", GatewayCard: "gateway", ResetCard: "reset", SkillsCard: "skills", AgentRepliesCard: "replies",
    ExplainProfileCard: "explain", RoutingChangesCard: "routing", AppearanceCard: "appearance", LayoutCard: "layout", ShortcutsCard: "shortcuts",
    AdvancedCard: "advanced", WindowsCard: "windows", SessionHistoryCards: "history", UsageCard: "usage", BugReportCard: "bugReport",
  };
  const renders = [];
  // The module with each card component replaced by one that notes the card and draws the original
  // (called as a function, so its hooks are the wrapper's and it behaves the same).
  const wrap = (module) => Object.fromEntries(Object.entries(module).map(([name, value]) => [name, CARDS[name]
    ? function Counted(props) { renders.push(CARDS[name]); return value(props); }
    : value]));
  return { renders, wrap, count: Object.keys(CARDS).length };
});

vi.mock("../account/AccountCard.jsx", async (original) => counted.wrap(await original()));
vi.mock("./AgentCards.jsx", async (original) => counted.wrap(await original()));
vi.mock("./AppearanceCard.jsx", async (original) => counted.wrap(await original()));
vi.mock("./ExplainProfileCard.jsx", async (original) => counted.wrap(await original()));
vi.mock("./GatewayCards.jsx", async (original) => counted.wrap(await original()));
vi.mock("./HistoryCards.jsx", async (original) => counted.wrap(await original()));
vi.mock("./LayoutCard.jsx", async (original) => counted.wrap(await original()));
vi.mock("./RoutingCard.jsx", async (original) => counted.wrap(await original()));
vi.mock("./ShortcutsCard.jsx", async (original) => counted.wrap(await original()));
vi.mock("./TaskCards.jsx", async (original) => counted.wrap(await original()));
vi.mock("./UsageCards.jsx", async (original) => counted.wrap(await original()));

const shownCards = (host) => new Set([...host.querySelectorAll(".settings-slot")].filter((s) => !s.closest("[hidden]")).map((s) => s.dataset.card));

describe("a keystroke of the Settings search", () => {
  const page = pageForEachTest();
  beforeEach(() => localStorage.clear());

  it("renders no card whose visibility it leaves alone", { timeout: 20000 }, async () => {
    commandRoad({
      get_ostley_settings: { stopOnQuit: false, notifications: true },
      credentials_status: SIGNED_IN,
      gateway_get: () => JSON.stringify({ signed: false, standards: [] }),
      explain_profile: { code: 0, out: JSON.stringify({ steps: {}, dimensions: {} }), err: "" },
    });
    await page.render(<WithPrefs><SettingsScreen /></WithPrefs>);
    await flush();
    await flush();
    expect(new Set(counted.renders).size).toBe(counted.count);
    const field = page.host.querySelector(".settings-search");
    const setValue = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set;
    // Narrowing from every card, narrowing that changes nothing, to one card, to none, back to all,
    // and clearing a search whose cards stay shown.
    const rendered = [];
    for (const query of ["k", "ke", "key", "keyb", "keybz", "", "ke", "", "zzz", ""]) {
      const before = shownCards(page.host);
      counted.renders.length = 0;
      await act(async () => {
        setValue.call(field, query);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
      const after = shownCards(page.host);
      const changed = new Set([...before, ...after].filter((id) => before.has(id) !== after.has(id)));
      rendered.push([query, [...new Set(counted.renders)].filter((id) => !changed.has(id))]);
    }
    expect(rendered).toEqual(rendered.map(([query]) => [query, []]));
  });
});
