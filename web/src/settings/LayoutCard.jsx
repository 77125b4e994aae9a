import { setUiMode, useUiMode } from "../shell/uiMode.js";
import { SettingsCard } from "./SettingsCard.jsx";
import { Check } from "./TaskCards.jsx";

/**
 * The card "Layout": the switch between the current layout and the classic one. It needs nothing
 * of either layout's page context, so both settings pages place it.
 */
export function LayoutCard() {
  const mode = useUiMode();
  return (
    <SettingsCard title="Layout" className="settings-layout">
      <Check label="Use classic layout" checked={mode === "classic"} onChange={(on) => setUiMode(on ? "classic" : "v2")} />
      <p className="muted small">
        The previous Ostley layout, kept for one release while the new one settles in. Your projects, tasks and settings are the same in
        both.
      </p>
    </SettingsCard>
  );
}
