// A count of the components React draws, for the window bench: switched on by the storage key
// "ostley.render-count" (read once, at page start), it stands where React looks for a developer
// tool and, at each commit, counts the components that drew in it. `window.__ostley_renders` holds
// the commits and the components drawn since the page started.
const SWITCH = "ostley.render-count";
// React's fiber tags of the components that run a render of their own (a memo wrapper's inner
// function is a component of its own, so the wrapper is not counted) and its "performed work" flag.
const COMPONENT_TAGS = new Set([0, 1, 11, 15]);
const PERFORMED_WORK = 1;

/** The components drawn in the commit of `next`, whose previous version is `previous`. */
export function countDrawn(next, previous) {
  let drawn = 0;
  const stack = [[next, previous]];
  while (stack.length) {
    const [fiber, before] = stack.pop();
    if (COMPONENT_TAGS.has(fiber.tag) && (!before || fiber.flags & PERFORMED_WORK)) drawn++;
    // A subtree React did not enter keeps its children as they were.
    if (before && fiber.child === before.child) continue;
    for (let child = fiber.child; child; child = child.sibling) stack.push([child, before ? child.alternate : null]);
  }
  return drawn;
}

function switchedOn() {
  try {
    return globalThis.localStorage?.getItem(SWITCH) === "on";
  } catch {
    return false;
  }
}

if (typeof window !== "undefined" && switchedOn() && !window.__REACT_DEVTOOLS_GLOBAL_HOOK__) {
  const counts = { commits: 0, components: 0 };
  window.__ostley_renders = counts;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    checkDCE() {},
    onScheduleFiberRoot() {},
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    onCommitFiberRoot(_id, root) {
      counts.commits++;
      counts.components += countDrawn(root.current, root.current.alternate);
    },
  };
}
