// The Desktop app mode of the preview pane: a program launched from a command line, or an app that
// is already running, previewed by captures of its window. Where the back end cannot capture other
// programs' windows the mode says so and offers nothing else.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { desktopError, launchRefusal, launchedOwner, splitArgs } from "./paneLogic.js";
import { previewApi } from "./previewApi.js";

const INTERVALS = [["Off", 0], ["1s", 1000], ["2s", 2000], ["5s", 5000]];
const LAUNCH_TRIES = 15;
const TRY_GAP_MS = 700;

const failureText = (failure) => desktopError(errorText(failure));
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * Captures of the target's window: one at once (retried while a launched app opens its window), then
 * on the interval. A failed capture keeps the last one and says why.
 */
function useCaptures(target, every) {
  const count = useRef(0);
  const [seq, setSeq] = useState({ target: null, n: 0 });
  if (seq.target !== target) setSeq({ target, n: seq.n + 1 });
  const first = useRef(0);
  const read = useRead(target && ["capture", seq.n], async (wanted) => {
    const tries = first.current !== seq.n && target.pid ? LAUNCH_TRIES : 1;
    first.current = seq.n;
    for (let attempt = 1; ; attempt++) {
      try {
        const answer = await previewApi.capture(target);
        count.current += 1;
        return { ...answer, n: count.current, at: new Date().toLocaleTimeString() };
      } catch (failure) {
        if (attempt >= tries || !wanted()) throw failure;
        await sleep(TRY_GAP_MS);
      }
    }
  }, { keep: true, every });
  return { shot: read.value, failure: read.error ? desktopError(read.error) : "", refresh: read.reload };
}

function relativeTo(cwd, path) {
  const root = cwd.replace(/\/+$/, "") + "/";
  return String(path).startsWith(root) ? String(path).slice(root.length) : String(path);
}

function DesktopPreview({ cwd, active }) {
  const [source, setSource] = useState("launch");
  const [line, setLine] = useState("");
  const [busy, setBusy] = useState(false);
  const [target, setTarget] = useState(null);
  const [apps, setApps] = useState([]);
  const [choice, setChoice] = useState("");
  const [status, setStatus] = useState("");
  const [every, setEvery] = useState(2000);
  const captured = useCaptures(target, every);
  const { shot, refresh } = captured;
  const launched = Boolean(target?.launched);
  const attached = target && !target.launched ? target.owner : null;

  const listApps = () =>
    previewApi.desktopApps().then(
      (names) => {
        setApps(names);
        setChoice((was) => (was && names.includes(was) ? was : names[0] ?? ""));
      },
      () => setApps([]),
    );
  useEffect(() => {
    if (active) listApps();
  }, [active]); // eslint-disable-line react-hooks/exhaustive-deps
  // A launched app goes with the view, and one whose launch answers after the view went is stopped.
  const gone = useRef(false);
  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
      previewApi.stopApp(cwd);
    };
  }, [cwd]);

  const pickSource = (next) => {
    if (source === "running" && next !== "running" && attached) {
      previewApi.detachApp(attached);
      setTarget(null);
    }
    setSource(next);
  };
  const launch = async () => {
    const args = splitArgs(line);
    const refusal = launchRefusal(args);
    if (refusal) {
      setStatus(refusal);
      return;
    }
    setBusy(true);
    setStatus("");
    try {
      const answer = await previewApi.launchApp(cwd, args);
      if (gone.current) {
        previewApi.stopApp(cwd);
        return;
      }
      setTarget({ launched: true, pid: answer?.pid ?? null, owner: answer?.owner || launchedOwner(args[0]) });
    } catch (failure) {
      setStatus(failureText(failure));
    } finally {
      setBusy(false);
    }
  };
  const stop = async () => {
    const answer = await previewApi.stopApp(cwd);
    setTarget(null);
    setStatus(answer === "app already exited" ? "The app had already exited." : "Stopped.");
  };
  const attach = async () => {
    try {
      await previewApi.attachApp(choice);
      setTarget({ launched: false, owner: choice });
      setStatus("");
    } catch (failure) {
      setStatus(failureText(failure));
    }
  };
  const detach = () => {
    previewApi.detachApp(attached);
    setTarget(null);
    setStatus("Detached — the app keeps running.");
  };
  const save = async () => {
    try {
      const path = await previewApi.saveCapture(cwd, shot);
      setStatus(`Saved to gallery → ${relativeTo(cwd, path)}`);
    } catch (failure) {
      setStatus(failureText(failure));
    }
  };

  const said = status || captured.failure;
  const ok = /^(Saved|Stopped|Detached)/.test(said);
  let stage;
  if (target && shot) stage = <img className="pv-image" src={shot.data_url} alt={`${shot.owner} window`} />;
  else if (target) stage = <p className="muted">Looking for the app window…</p>;
  else stage = <p className="muted">Launch your desktop app, or pick one that is already running, to preview its window here.</p>;
  return (
    <div className="pv-desktop">
      <div className="pv-sources" role="group" aria-label="Source">
        <button type="button" className={"mini" + (source === "launch" ? " on" : "")} aria-pressed={source === "launch"} disabled={launched}
          onClick={() => pickSource("launch")}>Launch command</button>
        <button type="button" className={"mini" + (source === "running" ? " on" : "")} aria-pressed={source === "running"} disabled={launched}
          onClick={() => pickSource("running")}>Running app</button>
      </div>
      {source === "launch" ? (
        <div className="pv-launch">
          <input className="pv-address" aria-label="Launch command" placeholder="/Applications/MyApp.app --flag   (argv — no shell)" value={line}
            disabled={launched} onChange={(event) => setLine(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !event.nativeEvent.isComposing && !launched && !busy) launch();
            }} />
          {launched
            ? <button type="button" className="mini stop" onClick={stop}>■ Stop</button>
            : <button type="button" className="mini run" disabled={busy} onClick={launch}>{busy ? "Launching…" : "▶ Launch"}</button>}
        </div>
      ) : (
        <div className="pv-launch">
          {apps.length === 0 ? <span className="muted">No apps with open windows</span> : (
            <select aria-label="App to preview" value={choice} onFocus={listApps} onChange={(event) => setChoice(event.target.value)}>
              {apps.map((name) => <option key={name} value={name}>{name}</option>)}
            </select>
          )}
          {attached ? (
            <Tooltip text="Stop previewing — the app keeps running">
              <button type="button" className="mini stop" onClick={detach}>■ Detach</button>
            </Tooltip>
          ) : <button type="button" className="mini" disabled={!choice} onClick={attach}>Preview</button>}
        </div>
      )}
      <div className="pv-tools">
        {target && (
          <Tooltip text="Refresh now">
            <button type="button" className="iconbtn" aria-label="Refresh now" onClick={() => {
              setStatus("");
              refresh();
            }}>⟳</button>
          </Tooltip>
        )}
        <label className="muted">Auto-refresh{" "}
          <select value={every} onChange={(event) => setEvery(Number(event.target.value))}>
            {INTERVALS.map(([label, ms]) => <option key={label} value={ms}>{label}</option>)}
          </select>
        </label>
        {shot && <button type="button" className="mini" onClick={save}>Save to gallery</button>}
        {shot && <span className="muted" title={shot.path}>{shot.owner} · window {shot.window_id} · #{shot.n} · {shot.at}</span>}
      </div>
      {said && <p className={"desktop-status" + (ok ? " ok" : "")} role="status">{said}</p>}
      <div className="pv-stage">{stage}</div>
    </div>
  );
}

/** Desktop preview where the back end offers it, else the notice that it does not. */
export function DesktopView({ cwd, active, supported }) {
  if (supported === null) return null;
  if (!supported) return <p className="muted pv-notice">🖥 Desktop preview is macOS-only for now — use Browser to preview a web app.</p>;
  return <DesktopPreview cwd={cwd} active={active} />;
}
