import { useEffect, useMemo, useRef, useState } from "react";
import { accountApi } from "./accountApi.js";
import { platformWords } from "./platformWords.js";
import { DEFAULT_GATEWAY_URL, SERVICE_KEY_PREFIX, SITE_URL } from "./service.js";
import { ErrorLine } from "./ErrorLine.jsx";
import { ImportCliConfigButton } from "./ImportCliConfigButton.jsx";
import { RouteCliButton } from "./RouteCliButton.jsx";
import { failureText, maskedKey, signinErrorText } from "./signinErrors.js";

const STEPS = [
  ["account", "Connect"],
  ["project", "Pick a project"],
  ["task", "First task"],
];

export function SetupSteps({ current }) {
  const at = STEPS.findIndex(([id]) => id === current);
  return (
    <ol className="fr-steps" aria-label="Setup steps">
      {STEPS.map(([id, label], i) => (
        <li key={id} className={i === at ? "fr-step current" : i < at ? "fr-step done" : "fr-step"} aria-current={i === at ? "step" : undefined}>
          <span className="fr-step-n">{i < at ? "✓" : i + 1}</span> {label}
        </li>
      ))}
    </ol>
  );
}

const TITLES = {
  choose: "Connect your account",
  paste: "Connect your account",
  error: "Connect your account",
  keychain: "Connect your account",
  waiting: "Approve in your browser",
  code: "Enter this code on the web",
  done: "You're connected",
};

function hostOf(url) {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

const readStatus = accountApi.credentialsStatus;
const OFFERED_LATER = "Browser sign-in is offered as soon as a server that offers it answers: type its address in Gateway URL.";

/** What the last server check tried and found, for the paste card; null before any answer. */
export function checkNote(checked, words) {
  if (!checked || checked.offered) return null;
  const host = hostOf(checked.url);
  if (!checked.failed) return `${host} doesn't offer browser sign-in: paste a key from it.`;
  const asked = `Ostley asked ${host} whether it offers browser sign-in`;
  if (checked.failed === "network") return `${asked} and couldn't reach it. Check your internet connection or the server address. ${OFFERED_LATER}`;
  if (checked.failed === "server") return `${asked} and it answered with an error. ${OFFERED_LATER}`;
  const text = signinErrorText(checked.failed, words);
  return `${asked}: ${text.title}. ${text.body} ${OFFERED_LATER}`;
}

export function SignInScreen({ onDone, onSkip, notice }) {
  const words = platformWords();
  const [phase, setPhaseState] = useState({ k: "paste" });
  const [url, setUrl] = useState(DEFAULT_GATEWAY_URL);
  const [editingUrl, setEditingUrl] = useState(false);
  const [key, setKey] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  // An error line belongs to the card it was made on: moving on to another card clears it.
  const shownKind = useRef("paste");
  const setPhase = (next) => {
    if (next.k !== shownKind.current) setError("");
    shownKind.current = next.k;
    setPhaseState(next);
  };
  const flow = useMemo(() => accountApi.signInFlow((next) => setPhaseRef.current(next)), []);
  const setPhaseRef = useRef(setPhase);
  setPhaseRef.current = setPhase;
  const urlRef = useRef(url);
  urlRef.current = url;

  const checkedUrl = useRef(DEFAULT_GATEWAY_URL);
  const checkServer = (address) => {
    checkedUrl.current = address;
    flow.checkServer(address);
  };
  // A server address changed on the paste card is checked like one changed on the sign-in card, so
  // a gateway other than the default can still offer browser sign-in.
  const checkChangedServer = () => {
    if (url.trim() && url !== checkedUrl.current) checkServer(url);
  };

  useEffect(() => {
    flow.checkServer(DEFAULT_GATEWAY_URL);
    return () => flow.leave();
  }, [flow]);

  const finish = async (status) => {
    setError("");
    onDone(status);
  };
  const save = async () => {
    setBusy(true);
    setError("");
    try {
      await accountApi.saveCredentials(key, url);
      finish(await readStatus());
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };
  const continueDone = async () => {
    try {
      finish(await readStatus());
    } catch (failure) {
      setError(`Couldn't read the saved key back from ${words.store} (${failureText(failure)}). Try Continue again.`);
    }
  };

  const browser = (signup) => flow.browser(urlRef.current, signup);
  const device = () => flow.device(urlRef.current);
  const importButton = (link) => <ImportCliConfigButton link={link} onDone={finish} onError={setError} />;

  let subText = null;
  if (phase.k === "choose") {
    subText = `Sign in with your Vemra account in the browser. Ostley gets its own key for ${words.device}, kept in ${words.store} and revocable any time.`;
  } else if (phase.k === "paste" && !flow.state.canSignIn) {
    subText = `Paste the key from ${SITE_URL} → Getting started, or import it from nestrelctl. It's stored in your OS's secure credential store — never on disk.`;
  }

  let card = null;
  if (phase.k === "choose") {
    card = (
      <div className="fr-card fr-choose">
        <button type="button" className="primary fr-big" onClick={() => browser(false)}>
          Sign in with Vemra
        </button>
        <p className="muted">
          New here? This creates your free account. No API key needed.{" "}
          <button type="button" className="linkbtn" onClick={() => browser(true)}>Create account</button>
        </p>
        <div className="fr-links row">
          <button type="button" className="linkbtn" onClick={device}>Use a code instead</button>
          <button type="button" className="linkbtn" onClick={() => flow.paste()}>Paste a key instead</button>
          {importButton(true)}
        </div>
        <p className="muted fr-server">
          Server: {hostOf(url)}{" "}
          <button type="button" className="linkbtn" onClick={() => setEditingUrl(true)}>change</button>
        </p>
        {editingUrl && (
          <div className="row">
            <input aria-label="Gateway URL" value={url} onChange={(e) => setUrl(e.target.value)} />
            <button type="button" onClick={() => checkServer(url)}>Check</button>
          </div>
        )}
      </div>
    );
  } else if (phase.k === "paste") {
    card = (
      <div className="fr-card fr-paste">
        <input
          type="password"
          aria-label="API key"
          placeholder={`${SERVICE_KEY_PREFIX}… gateway API key`}
          autoComplete="off"
          spellCheck={false}
          value={key}
          onChange={(e) => {
            flow.typed();
            setKey(e.target.value);
          }}
        />
        <input
          aria-label="Gateway URL"
          value={url}
          onChange={(e) => {
            flow.typed();
            setUrl(e.target.value);
          }}
          onBlur={checkChangedServer}
        />
        <div className="row">
          <button type="button" className="primary" disabled={busy} onClick={save}>Save securely</button>
          {importButton(false)}
        </div>
        {checkNote(flow.state.checked, words) && <p className="muted fr-check">{checkNote(flow.state.checked, words)}</p>}
        {flow.state.canSignIn && (
          <button type="button" className="linkbtn" onClick={() => flow.back()}>← Sign in with the browser instead</button>
        )}
      </div>
    );
  } else if (phase.k === "waiting") {
    card = (
      <div className="fr-card fr-waiting">
        <p className="row"><span className="spinner" aria-hidden="true" /> Waiting for you to approve in the browser…</p>
        <div className="fr-match">
          <div className="muted">If your browser asks, enter this code</div>
          <div className="fr-code mono">{phase.matchCode}</div>
        </div>
        <div className="fr-links row">
          <button type="button" className="linkbtn" onClick={device}>Use a code instead</button>
          <button type="button" className="linkbtn" onClick={() => flow.paste()}>Paste a key instead</button>
        </div>
      </div>
    );
  } else if (phase.k === "code") {
    card = (
      <div className="fr-card fr-device">
        <p>Open {phase.uri} and enter:</p>
        <div className="fr-code fr-user-code mono">{phase.userCode}</div>
        <p className="row"><span className="spinner" aria-hidden="true" /> Waiting for approval…</p>
        <button type="button" className="linkbtn" onClick={() => flow.paste()}>Paste a key instead</button>
      </div>
    );
  } else if (phase.k === "error") {
    const text = signinErrorText(phase.code, words);
    const retry = () => {
      if (phase.code === "unavailable") flow.paste();
      else if (phase.code === "bind_failed" || phase.from === "device") device();
      else browser();
    };
    card = (
      <div className="fr-card fr-error vemra-alert is-failure" role="alert">
        <h3>{text.title}</h3>
        <p>{text.body}</p>
        <div className="row">
          <button type="button" className="primary" onClick={retry}>{text.retry}</button>
          {phase.from === "pkce" && phase.code !== "bind_failed" && (
            <button type="button" className="linkbtn" onClick={device}>Use a code instead</button>
          )}
          <button type="button" className="linkbtn" onClick={() => flow.paste()}>Paste a key instead</button>
        </div>
      </div>
    );
  } else if (phase.k === "keychain") {
    const text = signinErrorText("keychain", words);
    card = (
      <div className="fr-card fr-keychain vemra-alert is-failure" role="alert">
        <h3>{text.title}</h3>
        <p>{text.body}</p>
        <p>Your key: <span className="mono">{maskedKey(phase.prefix)}</span></p>
        <div className="row">
          <button type="button" className="primary" onClick={() => flow.keychainRetry()}>Try again</button>
          <button type="button" onClick={() => flow.copyKey()}>Copy key to paste later</button>
        </div>
        {phase.copied && (
          <p className="muted">Copied. Paste it into Settings → Gateway connection now — Ostley clears it from the clipboard in 60 seconds.</p>
        )}
      </div>
    );
  } else if (phase.k === "done") {
    card = (
      <div className="fr-card fr-done">
        <p className="fr-ok">✓ {phase.label}</p>
        <RouteCliButton />
        <button type="button" className="primary" onClick={continueDone}>Continue</button>
      </div>
    );
  }

  return (
    <div className="firstrun center">
      <section className="fr-frame" aria-labelledby="fr-title">
        <div className="logo">vemra&gt;</div>
        <SetupSteps current="account" />
        {notice && <div className="fr-notice" role="status">{notice}</div>}
        <h1 id="fr-title" className="fr-title">{TITLES[phase.k]}</h1>
        {subText && <p className="fr-sub muted">{subText}</p>}
        {card}
        {error && <ErrorLine className="error fr-error-line" text={error} />}
        {phase.k !== "done" && onSkip && (
          <button
            type="button"
            className="linkbtn fr-skip"
            onClick={() => {
              flow.cancel();
              onSkip();
            }}
          >
            Skip for now
          </button>
        )}
      </section>
    </div>
  );
}
