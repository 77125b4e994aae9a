import { useRef, useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { usePrefs } from "../shell/OstleyContext.jsx";
import { SettingsCard } from "./SettingsCard.jsx";
import { settingsApi } from "./settingsApi.js";

export const DEFAULT_SETTINGS = Object.freeze({ stopOnQuit: false, notifications: true });

/** A non-empty answer laid over the defaults; keys the page does not know are kept and sent back. */
export function mergeSettings(answer) {
  if (!answer || typeof answer !== "object" || Array.isArray(answer) || !Object.keys(answer).length) return { ...DEFAULT_SETTINGS };
  return { ...DEFAULT_SETTINGS, ...answer };
}

export function Check({ label, checked, onChange, children }) {
  return (
    <label className="settings-check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span className="settings-check-text">
        <span className="settings-check-label">{label}</span>
        {children && <span className="settings-check-hint muted">{children}</span>}
      </span>
    </label>
  );
}

/** The card "Tasks & windows": what happens to tasks when the program quits, and notifications. */
export function WindowsCard() {
  // A failed read leaves the defaults on screen.
  const read = useRead("settings", () => settingsApi.settings().then(mergeSettings, () => ({ ...DEFAULT_SETTINGS })), { fallback: DEFAULT_SETTINGS });
  const settings = read.value;
  const [error, setError] = useState("");
  const latest = useRef(settings);
  latest.current = settings;
  const change = async (key, value) => {
    const before = latest.current;
    const next = { ...before, [key]: value };
    read.set(next);
    try {
      await settingsApi.saveSettings(next);
      setError("");
    } catch (failure) {
      read.set(before);
      setError("Couldn't save: " + errorText(failure));
    }
  };
  return (
    <SettingsCard title="Tasks & windows" className="settings-windows">
      <Check label="Stop running tasks when Ostley quits" checked={settings.stopOnQuit === true} onChange={(v) => change("stopOnQuit", v)} />
      <Check label="Notify me when a task in the background needs me or finishes" checked={settings.notifications !== false}
        onChange={(v) => change("notifications", v)} />
      <p className="muted small">
        Off by default, tasks keep working after you quit; reopening Ostley picks them back up in their windows. A task that did
        stop opens read-only with a Continue button.
      </p>
      {error && <p className="error" role="alert">{error}</p>}
    </SettingsCard>
  );
}

/** The card "Advanced": where new tasks work, Explore, and unattended Flow runs. */
export function AdvancedCard() {
  const { prefs, setPrefs } = usePrefs();
  return (
    <SettingsCard title="Advanced" className="settings-advanced">
      <Check label="Work on a safe copy (recommended)" checked={prefs.safeCopy !== false} onChange={(v) => setPrefs({ safeCopy: v })}>
        Each task works on its own copy of the project (a separate git branch), so parallel tasks never collide and nothing touches
        your folder until you choose &quot;Apply to project&quot;. Turn it off to let tasks edit the folder directly.
      </Check>
      <Check label="Explore the code (preview)" checked={prefs.explore === true} onChange={(v) => setPrefs({ explore: v })}>
        Adds Explore to each project: browse files, ADRs and the changelog, and ask questions in a read-only session that answers
        with path:line citations and never changes anything.
      </Check>
      <Check label="Run Flow unattended" checked={prefs.flowUnattended !== false} onChange={(v) => setPrefs({ flowUnattended: v })}>
        Unattended runs continue past non-safety checkpoints on their own. Safety controls (secret leaks, deploys, rollbacks,
        sandbox, done-check) still pause the run and notify you.
      </Check>
    </SettingsCard>
  );
}
