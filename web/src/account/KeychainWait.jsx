import { useEffect, useState } from "react";
import { platformKind } from "./platformWords.js";

/** Shown while the stored key is being read. */
export function KeychainWait() {
  const [late, setLate] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setLate(true), 700);
    return () => clearTimeout(timer);
  }, []);
  if (!late) return <div className="center keychain-wait">…</div>;
  const kind = platformKind();
  return (
    <div className="center keychain-wait" role="status">
      {kind === "windows" ? (
        <div>
          <strong>Reading your key from Windows Credential Manager…</strong>
          <p className="muted">This usually takes a moment.</p>
        </div>
      ) : kind === "mac" ? (
        <div>
          <strong>Waiting for keychain access…</strong>
          <p className="muted">If macOS asks whether Ostley may use its saved key, choose Allow.</p>
        </div>
      ) : (
        <div>
          <strong>Waiting for keychain access…</strong>
          <p className="muted">If your system asks whether Ostley may use its saved key, unlock the keyring.</p>
        </div>
      )}
    </div>
  );
}
