import { SettingsCard } from "../settings/SettingsCard.jsx";
import { showWhatsNew } from "./WhatsNewDialog.jsx";

/** The Help page's way back to the running version's release notes. */
export function WhatsNewHelpSection() {
  return (
    <SettingsCard title="What’s new" level={2} className="whats-new-help">
      <p>What changed in this version of Ostley.</p>
      <div className="row">
        <button type="button" onClick={showWhatsNew}>What’s new in this version</button>
      </div>
    </SettingsCard>
  );
}
