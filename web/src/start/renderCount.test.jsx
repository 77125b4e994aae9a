// @vitest-environment jsdom
import { expect, it } from "vitest";

// The count must be in place before React is loaded, as the page's entry has it.
localStorage.setItem("ostley.render-count", "on");
await import("./renderCount.js");
const { act, memo, useState } = await import("react");
const { createRoot } = await import("react-dom/client");
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

it("counts the components a commit draws: a mount draws all, a memoised child with the same props none", async () => {
  let bump;
  const Leaf = () => <span />;
  const Kept = memo(function Kept() {
    return <Leaf />;
  });
  function Changing({ n }) {
    return <Leaf key={n} />;
  }
  function Top() {
    const [n, setN] = useState(0);
    bump = () => setN((v) => v + 1);
    return <div><Kept /><Changing n={n} /></div>;
  }
  const root = createRoot(document.createElement("div"));
  await act(async () => root.render(<Top />));
  const counts = window.__ostley_renders;
  // Top, Kept, Kept's Leaf, Changing, Changing's Leaf.
  expect(counts.components).toBe(5);
  const before = counts.components;
  await act(async () => bump());
  // Top, Changing and its new Leaf; Kept and its Leaf stay as they were.
  expect(counts.components - before).toBe(3);
  act(() => root.unmount());
});
