// The classic layout's settings: the connection, the layout switch, the session history and the reset.
import { GatewayCard, ResetCard } from "../settings/GatewayCards.jsx";
import { SessionHistoryCards } from "../settings/HistoryCards.jsx";
import { LayoutCard } from "../settings/LayoutCard.jsx";
import "../settings/settings.css";

export function ClassicSettings() {
  return (
    <div className="surface settings classic-settings">
      <h2 className="settings-title">Settings</h2>
      <GatewayCard />
      <LayoutCard />
      <SessionHistoryCards />
      <ResetCard />
    </div>
  );
}
