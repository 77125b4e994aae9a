import { useEffect, useState } from "react";
import { platformWords } from "../account/platformWords.js";
import { usePrefs } from "../shell/OstleyContext.jsx";
import { applyAppearance, windowThemeFor } from "../start/appearance.js";
import { SettingsCard } from "./SettingsCard.jsx";
import { settingsApi } from "./settingsApi.js";

export const APPEARANCE_MODES = [
  ["system", "System"],
  ["light", "Light"],
  ["dark", "Dark"],
  ["high-contrast", "High contrast"],
];

/** The platform's look words: Apple platforms are a Mac, "Win…" is Windows, else the user agent decides. */
export function lookWords(platform = globalThis.navigator?.platform ?? "", userAgent = globalThis.navigator?.userAgent ?? "") {
  if (/Mac|iPhone|iPad|iPod/.test(platform)) return platformWords("Macintosh").look;
  if (platform.startsWith("Win")) return platformWords("Windows").look;
  return platformWords(userAgent).look;
}

/** Applies a mode to the document and the window (a window failure is ignored), and stores it. */
export function useApplyAppearance() {
  const { setPrefs } = usePrefs();
  return (mode) => {
    applyAppearance(document.documentElement, mode);
    Promise.resolve().then(() => settingsApi.windowTheme(windowThemeFor(mode))).catch(() => {});
    setPrefs({ appearance: mode });
  };
}

function useForcedColors() {
  const query = typeof window !== "undefined" && window.matchMedia ? window.matchMedia("(forced-colors: active)") : null;
  const [on, setOn] = useState(query?.matches === true);
  useEffect(() => {
    if (!query) return undefined;
    const changed = () => setOn(query.matches);
    query.addEventListener?.("change", changed);
    return () => query.removeEventListener?.("change", changed);
  }, [query?.media]); // eslint-disable-line react-hooks/exhaustive-deps
  return on;
}

export function AppearanceCard() {
  const { prefs } = usePrefs();
  const apply = useApplyAppearance();
  const forced = useForcedColors();
  const current = APPEARANCE_MODES.some(([id]) => id === prefs.appearance) ? prefs.appearance : "system";
  return (
    <SettingsCard title="Appearance" className="settings-appearance">
      <div role="radiogroup" aria-label="Appearance" className="settings-radios">
        {APPEARANCE_MODES.map(([id, label]) => (
          <label key={id} className="settings-radio">
            <input type="radio" name="appearance" value={id} checked={current === id} onChange={() => apply(id)} />
            {label}
          </label>
        ))}
      </div>
      <p className="muted small">System follows {lookWords()}.</p>
      {forced && <p className="muted small">A Windows contrast theme is on, so Ostley uses its colours.</p>}
    </SettingsCard>
  );
}
