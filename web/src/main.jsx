import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { setWindowTheme } from "./bridge/index.js";
import { applyAppearance, storedAppearance, windowThemeFor } from "./start/appearance.js";
import { App } from "./App.jsx";
import "./styles.css";

function readStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

const appearance = storedAppearance(readStorage());
applyAppearance(document.documentElement, appearance);
setWindowTheme(windowThemeFor(appearance)).catch(() => {});

createRoot(document.getElementById("root")).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
