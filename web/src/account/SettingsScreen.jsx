import { AccountCard } from "./AccountCard.jsx";

// The Settings page. Only its Account group is built so far; the other groups join it as their
// cards are built.
export function SettingsScreen() {
  return (
    <div className="surface settings settings-v2">
      <div className="surface-head">
        <h1 className="settings-title">Settings</h1>
      </div>
      <section className="settings-group" aria-labelledby="settings-group-account">
        <h2 id="settings-group-account" className="settings-group-title">Account</h2>
        <AccountCard />
      </section>
    </div>
  );
}
