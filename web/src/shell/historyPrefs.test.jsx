// @vitest-environment jsdom
import { describe, expect } from "vitest";
import { it, useTestRoot } from "../testing/kit.jsx";
import { useHistoryPrefs } from "./prefs.js";

const view = useTestRoot();

let seen;
function Probe({ prefs }) {
  seen = useHistoryPrefs(prefs);
  return null;
}

describe("the history preferences the history's rows depend on", () => {
  it("keep their identity through a preference write that leaves them as they were, and change with either", async () => {
    const prefs = { perm: "auto", hiddenHistory: ["k1"], historyRemap: { "/w/old": "/w/new" } };
    await view.render(<Probe prefs={prefs} />);
    const first = seen;
    expect(first).toMatchObject({ hidden: ["k1"], remap: { "/w/old": "/w/new" } });
    await view.render(<Probe prefs={{ ...prefs, perm: "ask", hiddenHistory: ["k1"], historyRemap: { "/w/old": "/w/new" } }} />);
    expect(seen).toBe(first);
    for (const [change, hidden, remap] of [
      [{ hiddenHistory: ["k1", "k2"] }, ["k1", "k2"], { "/w/old": "/w/new" }],
      [{ historyRemap: {} }, ["k1"], {}],
    ]) {
      await view.render(<Probe prefs={{ ...prefs, ...change }} />);
      expect(seen).not.toBe(first);
      expect(seen).toMatchObject({ hidden, remap });
      expect(seen.text).not.toBe(first.text);
    }
    await view.render(<Probe prefs={null} />);
    expect(seen).toMatchObject({ hidden: [], remap: {} });
  });
});
