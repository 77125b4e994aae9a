// React's start: the page's markup already shows the wait for the stored key (index.html), which
// the first commit here replaces with the same elements.
// First: the page's style sheet is in place before the first commit.
import "./styles.js";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { setWindowTheme } from "../bridge/index.js";
import { applyAppearance, followSystemTheme, storedAppearance, windowThemeFor } from "./appearance.js";
import { App } from "../App.jsx";

function readStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

const appearance = storedAppearance(readStorage());
applyAppearance(document.documentElement, appearance);
followSystemTheme(document.documentElement);
setWindowTheme(windowThemeFor(appearance)).catch(() => {});

createRoot(document.getElementById("root")).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
