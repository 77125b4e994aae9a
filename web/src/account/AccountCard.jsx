import { useState } from "react";
import { openExternal } from "../bridge/index.js";
import { budgetWord, isAdminRole } from "./accountSummary.js";
import { RoleBadge } from "./AccountChip.jsx";
import { useAccount } from "./AccountContext.jsx";
import { platformWords } from "./platformWords.js";
import { RouteCliButton } from "./RouteCliButton.jsx";
import { failureText, maskedKey } from "./signinErrors.js";
import "./account.css";

const ADMIN_LINKS = [
  ["Org devices", "/devices"],
  ["Routing & Flow", "/routing"],
  ["Budget", "/budget"],
  ["Team & usage", "/settings"],
];

function open(url) {
  openExternal(url).catch(() => {});
}

function localDate(text) {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleDateString();
}

function CredentialLine({ info }) {
  if (info.credentialKind === "device_key") {
    const since = info.deviceSince ? localDate(info.deviceSince) : "";
    return (
      <p className="account-credential">
        This device: <strong>{info.deviceName}</strong> · key <span className="mono">{maskedKey(info.keyPrefix)}</span>
        {since && ` · signed in ${since}`}
      </p>
    );
  }
  return (
    <p className="account-credential">
      Pasted API key <span className="mono">{maskedKey(info.keyPrefix)}</span> (not a signed-in device).
    </p>
  );
}

function SignOutControl({ credentialKind, signOut, words }) {
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  if (!confirming) {
    return (
      <div className="account-signout row">
        <button type="button" className="danger" onClick={() => setConfirming(true)}>Sign out…</button>
      </div>
    );
  }
  const label = credentialKind === "api_key"
    ? `Sign out and remove the key from ${words.device}`
    : "Sign out and revoke this device";
  const confirm = async () => {
    setBusy(true);
    setError("");
    try {
      await signOut();
    } catch (failure) {
      setError(failureText(failure));
      setBusy(false);
    }
  };
  return (
    <div className="account-signout row">
      <button type="button" className="danger" disabled={busy} onClick={confirm}>{label}</button>
      <button type="button" disabled={busy} onClick={() => { setConfirming(false); setError(""); }}>Cancel</button>
      {error && <span className="error" role="alert">{error}</span>}
    </div>
  );
}

/** The Settings card "Account": who is signed in, this device's key, the org's defaults, sign-out. */
export function AccountCard() {
  const { signedIn, info, error, site, signIn, signOut } = useAccount();
  const words = platformWords();
  let body;
  if (!signedIn) {
    body = (
      <>
        <p>Not signed in.</p>
        <button type="button" className="primary" onClick={signIn}>Sign in</button>
      </>
    );
  } else if (!info) {
    // Sign-out stays offered: a key the service no longer accepts must still be removable.
    body = (
      <>
        <p className="muted">{error ? "Couldn't load your account details." : "Loading your account…"}</p>
        <SignOutControl credentialKind="" signOut={signOut} words={words} />
      </>
    );
  } else {
    const models = info.defaultModels.length ? info.defaultModels.join(", ") : "no model policy";
    body = (
      <>
        <p className="account-who">
          Signed in as <strong>{info.email}</strong> ({info.orgName}) <RoleBadge role={info.role} />
        </p>
        <CredentialLine info={info} />
        <p className="account-org muted">Org defaults (read-only): {models} · {budgetWord(info.budgetState)}</p>
        <div className="account-links row">
          <button type="button" className="linkbtn" onClick={() => open(site + "/devices")}>My devices ↗</button>
          {isAdminRole(info.role) && ADMIN_LINKS.map(([label, path]) => (
            <button key={path} type="button" className="linkbtn" onClick={() => open(site + path)}>{label} ↗</button>
          ))}
        </div>
        <RouteCliButton>
          <p className="muted small">
            Runs <code className="mono">nestrelctl repair</code> with this device's key, so your terminal tools use Vemra
            too. The key is passed privately, never on a command line — and signing out or revoking this device stops
            them too.
          </p>
        </RouteCliButton>
        <SignOutControl credentialKind={info.credentialKind} signOut={signOut} words={words} />
      </>
    );
  }
  return (
    <section className="account-card settings-card" aria-labelledby="account-card-title">
      <h3 id="account-card-title">Account</h3>
      {body}
    </section>
  );
}
