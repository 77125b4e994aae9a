// First, so that the window bench's count of drawn components is in place before React starts.
import "./start/renderCount.js";

// The window draws the page's own markup, the wait for the stored key, once the page has loaded,
// and the page counts as loaded only when no script or style sheet is still being fetched or read:
// React, the first screen's code and the page's whole style sheet come after, in a chunk of their
// own, fetched once that frame can be drawn (index.html links the little the frame needs).
function startReact() {
  import("./start/boot.jsx");
}
if (document.readyState === "complete") startReact();
else window.addEventListener("load", startReact, { once: true });
