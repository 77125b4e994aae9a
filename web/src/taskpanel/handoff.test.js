import { describe, expect, it } from "vitest";
import { effectivePlan, escapeMarkdown, handoffMarkdown, keepCommand, readHandoffAnswer, reasonLine, shownSections } from "./handoff.js";

const section = (n, claims = 1) => ({ id: "HS" + String(n).padStart(2, "0"), name: "Section " + n, prose: "why", claims: Array.from({ length: claims }, (_, i) => ({ text: "c" + i, label: "INFERRED" })), more: 0 });
const handoff = (over = {}) => ({ handoff_id: "ho-ab12", schema: "HandoffArtifact/1", redaction: "ok", change_id: "chg-1", depth: "standard", risk_tier: "low", sections: [], folded_sections: 0, ...over });
const plan = (over = {}) => ({ schema: "ExplanationPlan/1", detail: "compact", basis: "profile", why: { key: "ED08:unit tests", basis: "profile" }, entry_view: "failure", required_sections: [], ...over });

describe("reading the hand-off answer", () => {
  it("drops a hand-off that is not redacted and a plan of an unknown detail", () => {
    expect(readHandoffAnswer({ session: "s", handoff: handoff({ redaction: "pending" }) }).handoff).toBeNull();
    expect(readHandoffAnswer({ session: "s", handoff: handoff(), reviewed: { state: "REVIEWED", via: "section_opened" } })).toMatchObject({ session: "s", reviewed: true });
    expect(readHandoffAnswer({ explain: { plan: plan({ detail: "verbose" }) } }).plan).toBeNull();
    expect(readHandoffAnswer("nope")).toEqual({ session: null, handoff: null, reviewed: false, plan: null });
  });
});

describe("the sections shown", () => {
  const all = handoff({ sections: Array.from({ length: 13 }, (_, i) => section(i + 1, i === 0 ? 4 : 1)) });

  it("in compact detail for a failure shows the failure sections first and folds the rest", () => {
    const shown = shownSections(all, plan());
    expect(shown.sections.map((s) => s.id)).toEqual(["HS07", "HS13", "HS01", "HS03", "HS09", "HS10"]);
    expect(shown.folded).toBe(7);
    expect(shown.planFolded).toBe(7);
    expect(shown.sections[2]).toMatchObject({ claims: [{ text: "c0" }, { text: "c1" }], more: 2 });
    expect(shown.sections[2].prose).toBeUndefined();
  });

  it("shows every section once the slider says guided, and says the user chose it", () => {
    const picked = effectivePlan(plan(), "guided");
    expect(shownSections(all, picked).sections).toHaveLength(13);
    expect(reasonLine(picked)).toBe("Why this detail? guided: you chose it for this view");
    expect(effectivePlan(plan(), "compact")).toEqual(plan());
  });

  it("says why a detail was chosen from the profile, and what risk and fading add", () => {
    expect(reasonLine(plan({ why: { key: "ED08:unit tests", basis: "profile", risk: true, fade: true } }))).toBe(
      "Why this detail? compact: Testing / assurance (unit tests) is familiar ground per your profile · scaffolding reduced after repeated correct reasoning · failure, data and security always shown: high-risk change",
    );
    expect(reasonLine(plan({ basis: "default", why: {} }))).toBe("Why this detail? compact: Vemra doesn't know your familiarity here yet (Unknown is not novice); pick a detail below");
  });

  it("quotes a topic with a blank for the shell", () => {
    expect(keepCommand("ED08:unit tests", "guided")).toBe("nestrelctl profile edit testing 'unit tests' --detail guided");
    expect(keepCommand("ED02:react", "compact")).toBe("nestrelctl profile edit framework react --detail compact");
    expect(keepCommand("ED02:it's", "compact")).toBe("nestrelctl profile edit framework 'it'\\''s' --detail compact");
  });
});

describe("the hand-off as Markdown", () => {
  it("escapes every value it writes", () => {
    expect(escapeMarkdown("a_b *c* <x> & @me\nnext")).toBe("a\\_b \\*c\\* &lt;x&gt; &amp; @\u200bme next");
    const text = handoffMarkdown(handoff({
      sections: [{ id: "HS01", name: "What", prose: "p", claims: [{ text: "uses snake_case", label: "EVIDENCE", ref: "a.js:1" }, { text: "guess", label: "INFERRED" }], more: 1 }],
      overlay: { nodes: [{ id: "n", name: "api", change: "added", node_type: "module" }] },
    }));
    expect(text.split("\n")).toEqual([
      "Depth **standard** · risk **low** · change chg-1", "",
      "## Architecture overlay (AV10)", "", "- + added: api (module)", "",
      "## HS01 What", "", "p _(INFERRED)_", "", "- uses snake\\_case — a.js:1", "- guess — _INFERRED_", "- _+1 more_", "",
    ]);
  });
});
