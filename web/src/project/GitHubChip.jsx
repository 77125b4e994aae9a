// The project page's GitHub chip: how the project stands with GitHub in a few words, and the one
// step that comes next — install the GitHub CLI, sign in with a device code, publish, push, or open
// the repository.
import { useRef, useState } from "react";
import { markGuideStep } from "../account/guideStore.js";
import { platformKind, platformWords } from "../account/platformWords.js";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { Dialog } from "../ui/Dialog.jsx";
import { githubApi, resultEvents } from "./actionCalls.js";
import {
  chipAction, chipDisabled, chipLabel, chipTooltip, commitCount, githubChipState, loginProgress, publishAfterCreate, publishResult,
  pushSummary, refusalText, repoNameFromPath,
} from "./github.js";
import { ghInstallCommand, localInstallHint } from "./installWords.js";
import "./actions.css";

const POLL_MS = 15000;
const DEVICE_PAGE = "github.com/login/device";

function GitHubDialog({ title, onClose, children }) {
  const titleId = "gh-title-" + title.replace(/\W+/g, "-").toLowerCase();
  return (
    <Dialog className="gh-card confirm-dialog" labelledBy={titleId} onClose={onClose} closeOnBackdrop
      initialFocus={(box) => box.querySelector("input, button:not(.gh-close)")}>
      <div className="gh-head row">
        <h3 id={titleId}>{title}</h3>
        <Tooltip text="Close"><button type="button" className="iconbtn gh-close" aria-label="Close" onClick={onClose}>✕</button></Tooltip>
      </div>
      {children}
    </Dialog>
  );
}

export function InstallDialog({ onClose, onFinished }) {
  const [lines, setLines] = useState([]);
  const [busy, setBusy] = useState(false);
  const kind = platformKind();
  const { command, via } = ghInstallCommand(kind);
  const install = async () => {
    setBusy(true);
    const got = [];
    const add = (line) => {
      got.push(line);
      setLines([...got]);
    };
    setLines([]);
    try {
      await githubApi.installGh(add);
      // Here the check installs nothing: when it finds gh, it says so.
      if (!via && !got.length) add("The GitHub CLI (gh) is installed.");
    } catch (failure) {
      add(localInstallHint(errorText(failure), kind));
    }
    setBusy(false);
    onFinished();
  };
  return (
    <GitHubDialog title="Install GitHub CLI" onClose={onClose}>
      {via ? (
        <p className="muted">Publishing uses the GitHub CLI (gh). Vemra will run this {via} command:</p>
      ) : (
        <p className="muted">Publishing uses the GitHub CLI (gh). Install it with your distribution's package manager; on Debian and Ubuntu:</p>
      )}
      <pre className="gh-cmd">{command}</pre>
      <div className="confirm-actions">
        <button type="button" className="primary" disabled={busy} onClick={install}>
          {via ? (busy ? "Installing…" : "Install with " + via) : busy ? "Checking…" : "Check again"}
        </button>
      </div>
      {lines.length > 0 && <pre className="gh-log">{lines.join("\n")}</pre>}
    </GitHubDialog>
  );
}

function DeviceCodeCard({ code, url }) {
  return (
    <div className="gh-code">
      <p>Your device code</p>
      <p><b className="gh-code-value">{code}</b></p>
      <p>Enter this device code at <code>{url}</code> and approve the request.</p>
      <button type="button" className="mini" onClick={() => githubApi.open(url).catch(() => {})}>Open {DEVICE_PAGE} ↗</button>
    </div>
  );
}

function SetupGitOffer({ folder, disclosure }) {
  const [state, setState] = useState("asked");
  const [answer, setAnswer] = useState("");
  if (state === "hidden") return null;
  const allow = async () => {
    if (state === "running") return;
    setState("running");
    try {
      const events = resultEvents(await githubApi.login(folder, true, null));
      setAnswer(events.some((e) => e?.type === "github_login" && e.setup_git === "done") ? "git now uses your GitHub login." : "setup-git did not finish.");
    } catch (failure) {
      setAnswer("setup-git did not finish: " + errorText(failure));
    }
    setState("answered");
  };
  if (state === "answered") return <p className="muted gh-setup-answer" role="status">{answer}</p>;
  return (
    <div className="gh-setup-git" role="note">
      <p><b>One more step (optional):</b> {disclosure}</p>
      <div className="row">
        <button type="button" disabled={state === "running"} onClick={allow}>{state === "running" ? "Running…" : "Allow"}</button>
        <button type="button" onClick={() => setState("hidden")}>Not now</button>
      </div>
    </div>
  );
}

export function SignInDialog({ folder, onClose, onContinue }) {
  const [events, setEvents] = useState([]);
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);
  const progress = loginProgress(events);
  const signIn = async () => {
    setRunning(true);
    runningRef.current = true;
    const got = [];
    setEvents([]);
    try {
      await githubApi.login(folder, null, (event) => {
        got.push(event);
        setEvents([...got]);
      });
    } catch (failure) {
      got.push({ type: "github_login", ok: false }, { type: "github_login_line", line: errorText(failure) });
      setEvents([...got]);
    }
    runningRef.current = false;
    setRunning(false);
  };
  const close = () => {
    if (runningRef.current) githubApi.cancelLogin();
    onClose();
  };
  const lastLine = progress.lines.at(-1);
  return (
    <GitHubDialog title="Sign in to GitHub" onClose={close}>
      <p className="muted">Use your own GitHub account through the GitHub CLI (gh). GitHub shows a one-time device code; Vemra never sees or stores your token.</p>
      {progress.phase === "idle" && (
        <div className="confirm-actions">
          <button type="button" className="primary" disabled={running} onClick={signIn}>{running ? "Starting…" : "Sign in with GitHub"}</button>
        </div>
      )}
      {progress.phase !== "idle" && progress.code && progress.url && <DeviceCodeCard code={progress.code} url={progress.url} />}
      {progress.phase === "code" && <p className="muted" role="status">Waiting for you to approve in the browser…</p>}
      {progress.phase === "done" && progress.ok && <p className="gh-ok" role="status">Signed in{progress.login ? " as " + progress.login : ""}.</p>}
      {progress.phase === "done" && !progress.ok && <p className="gh-err" role="alert">Sign-in did not finish.{lastLine ? " " + lastLine : ""}</p>}
      {/* The offer is a second sign-in, which the back end takes only once this one's agent has ended,
          some time after it reported its success. */}
      {progress.phase === "done" && progress.ok && progress.askSetupGit && !running && <SetupGitOffer folder={folder} disclosure={progress.disclosure} />}
      {progress.phase === "done" && progress.ok && (
        <div className="confirm-actions">
          <button type="button" className="primary" onClick={onContinue}>Continue</button>
        </div>
      )}
    </GitHubDialog>
  );
}

function PublishRefusal({ result, onUse, onPush }) {
  const findings = Array.isArray(result.findings) ? result.findings : [];
  return (
    <div className="gh-refusal vemra-alert is-failure" role="alert">
      <p>{refusalText(result.error)}</p>
      {findings.length > 0 && (
        <ul className="gh-findings">
          {findings.map((f, i) => (
            <li key={i}><code>{f?.path}{f?.line !== undefined && f?.line !== null ? ":" + f.line : ""}</code> {String(f?.kind ?? "").replaceAll("_", " ")}</li>
          ))}
        </ul>
      )}
      {result.suggestion && <button type="button" className="mini" onClick={() => onUse(result.suggestion)}>Use {result.suggestion}</button>}
      {result.error === "confirm_push_required" && result.origin && (
        <p className="row"><code>{result.origin}</code><button type="button" className="mini" onClick={onPush}>Push to this origin</button></p>
      )}
      {result.message && result.error !== "secrets_found" && <p className="muted">{localInstallHint(result.message)}</p>}
    </div>
  );
}

/** Runs `github_create` and reads its result; a rejected command reads as a failure with its text. */
async function createRepository(args) {
  try {
    return publishResult(resultEvents(await githubApi.create(args)));
  } catch (failure) {
    return { ok: false, error: "gh_failed", message: errorText(failure) };
  }
}

export function PublishDialog({ folder, view, onClose, onPublished }) {
  const [name, setName] = useState(repoNameFromPath(folder));
  const [visible, setVisible] = useState(false);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState(null);
  const publish = async (yes) => {
    setBusy(true);
    const answer = await createRepository({ cwd: folder, name: name.trim(), public: visible, yes });
    setBusy(false);
    if (answer.ok) onPublished();
    else setResult(answer);
  };
  return (
    <GitHubDialog title="Publish to GitHub" onClose={onClose}>
      <form onSubmit={(e) => (e.preventDefault(), !busy && name.trim() && publish(false))}>
        <label className="setup-field">
          <span>Repository</span>
          <span className="row gh-repo"><span className="muted">{view.login || "you"}/</span>
            <input type="text" name="gh-name" value={name} onChange={(e) => setName(e.target.value)} spellCheck={false} /></span>
        </label>
        <fieldset className="gh-vis" role="radiogroup" aria-label="Visibility">
          <label className="row"><input type="radio" name="gh-vis" checked={!visible} onChange={() => setVisible(false)} /> Private <span className="muted">only you and people you invite</span></label>
          <label className="row"><input type="radio" name="gh-vis" checked={visible} onChange={() => setVisible(true)} /> Public <span className="muted">anyone can see it</span></label>
        </fieldset>
        <p className="muted">Vemra first checks for .env files and secrets, then publishes with your own GitHub login (gh). Vemra never sees the token.</p>
        <div className="confirm-actions">
          <button type="submit" className="primary" disabled={busy || !name.trim()}>{busy ? "Publishing…" : "Publish"}</button>
        </div>
      </form>
      {result && <PublishRefusal result={result} onUse={setName} onPush={() => publish(true)} />}
    </GitHubDialog>
  );
}

export function PushDialog({ folder, view, onClose, onPushed }) {
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState(null);
  const push = async () => {
    setBusy(true);
    const answer = await createRepository({ cwd: folder, name: repoNameFromPath(folder), public: false, yes: true });
    setBusy(false);
    if (answer.ok) onPushed();
    else setResult(answer);
  };
  return (
    <GitHubDialog title="Push to GitHub" onClose={onClose}>
      <p><code className="gh-origin">{view.url}</code></p>
      <p>{pushSummary(view, platformWords().device)}</p>
      <p className="muted">Vemra first checks for .env files and secrets, then runs git push with your own GitHub login. It never force-pushes.</p>
      <div className="confirm-actions">
        <button type="button" className="primary" disabled={busy} onClick={push}>{busy ? "Pushing…" : "Push " + commitCount(view.ahead)}</button>
      </div>
      {result && <PublishRefusal result={result} onUse={() => {}} onPush={push} />}
    </GitHubDialog>
  );
}

export function GitHubChip({ folder }) {
  const [dialog, setDialog] = useState(null);
  // Read while the window is shown and no dialog is open, and at once when the window comes back.
  // A project made with "publish it" opens the sign-in or publish dialog as the first state that
  // asks for one comes.
  const status = useRead(folder, (wanted) => githubApi.status(folder).then((answer) => githubChipState(resultEvents(answer)), () => githubChipState([])).then((state) => {
    if (wanted() && publishAfterCreate.has(folder)) {
      if (state.state === "signin") setDialog("signin");
      else if (state.state === "publish") {
        publishAfterCreate.delete(folder);
        setDialog("publish");
      }
    }
    return state;
  }), { every: POLL_MS, paused: Boolean(dialog), whenShown: true });
  const view = status.value;
  const refresh = status.reload;

  if (!view) return <span className="gh-chip checking">GitHub…</span>;

  const done = () => {
    setDialog(null);
    refresh();
  };
  const click = () => {
    const action = chipAction(view.state);
    if (action === "open") githubApi.open(view.url).catch(() => {});
    else if (action) setDialog(action);
  };
  return (
    <>
      <Tooltip text={chipTooltip(view)}>
        <button type="button" className={"gh-chip " + view.state} data-state={view.state} disabled={chipDisabled(view.state)} onClick={click}>{chipLabel(view)}</button>
      </Tooltip>
      {dialog === "install" && <InstallDialog onClose={() => setDialog(null)} onFinished={refresh} />}
      {dialog === "signin" && (
        <SignInDialog folder={folder} onContinue={done} onClose={() => (publishAfterCreate.delete(folder), setDialog(null))} />
      )}
      {dialog === "publish" && (
        <PublishDialog folder={folder} view={view} onClose={() => setDialog(null)} onPublished={() => (markGuideStep("github"), done())} />
      )}
      {dialog === "push" && <PushDialog folder={folder} view={view} onClose={() => setDialog(null)} onPushed={done} />}
    </>
  );
}
