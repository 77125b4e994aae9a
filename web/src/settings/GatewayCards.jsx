import { useState } from "react";
import { useAction } from "../bridge/useAction.js";
import { DEFAULT_GATEWAY_URL, SERVICE_KEY_PREFIX } from "../account/service.js";
import { usePrefs } from "../shell/OstleyContext.jsx";
import { SettingsCard } from "./SettingsCard.jsx";
import { settingsApi } from "./settingsApi.js";

const SIGNED_OUT = [false, "", ""];
const triple = (creds) => (Array.isArray(creds) ? creds : SIGNED_OUT);

/** The card "Gateway connection": the stored address and key; the key is never read back. */
export function GatewayCard() {
  const { creds, setCreds } = usePrefs();
  const [, prefix, address] = triple(creds);
  const [url, setUrl] = useState(address);
  const [key, setKey] = useState("");
  const [saved, setSaved] = useState(false);
  const save = useAction(async () => {
    await settingsApi.saveCredentials(key, url);
    const status = await settingsApi.credentialsStatus();
    setCreds?.(Array.isArray(status) ? status : SIGNED_OUT);
    setKey("");
    setSaved(true);
  });
  const edit = (set) => (event) => {
    set(event.target.value);
    setSaved(false);
  };
  return (
    <SettingsCard title="Gateway connection" className="settings-gateway">
      <p>Connected as <span className="mono">{prefix}</span> to <span className="mono">{address}</span>.</p>
      <form className="settings-form" onSubmit={(e) => { e.preventDefault(); if (url && key) save.run(); }}>
        <label className="settings-field">
          <span>Gateway URL</span>
          <input type="url" value={url} placeholder={DEFAULT_GATEWAY_URL} onChange={edit(setUrl)} />
        </label>
        <label className="settings-field">
          <span>API key</span>
          <input type="password" autoComplete="off" value={key} onChange={edit(setKey)}
            placeholder={SERVICE_KEY_PREFIX + "…" + " (re-enter to change — never read back from storage)"} />
        </label>
        <div className="row">
          <button type="submit" className="primary" disabled={!url || !key || save.busy}>Save</button>
          {saved && <span className="ok" role="status">Saved.</span>}
          {save.error && <span className="error" role="alert">{save.error}</span>}
        </div>
      </form>
    </SettingsCard>
  );
}

/** The card "Reset": clears the stored key and address after the user confirms. */
export function ResetCard() {
  const { signedOut } = usePrefs();
  const [confirming, setConfirming] = useState(false);
  const clear = useAction(async () => {
    await settingsApi.clearCredentials();
    signedOut?.();
  });
  return (
    <SettingsCard title="Reset" className="settings-reset">
      <p>Clear the stored key and URL from the OS credential store and return to onboarding.</p>
      <div className="row">
        {confirming ? (
          <>
            <button type="button" className="danger" disabled={clear.busy} onClick={() => clear.run()}>Confirm clear</button>
            <button type="button" disabled={clear.busy} onClick={() => { setConfirming(false); clear.clear(); }}>Cancel</button>
          </>
        ) : (
          <button type="button" className="danger" onClick={() => setConfirming(true)}>Clear credentials…</button>
        )}
        {clear.error && <span className="error" role="alert">{clear.error}</span>}
      </div>
    </SettingsCard>
  );
}
