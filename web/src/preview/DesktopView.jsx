// The Desktop app mode of the preview pane: a program launched from a command line, or an app that
// is already running, previewed by captures of its window. Where the back end cannot capture other
// programs' windows the mode says so and offers nothing else.
import { useEffect, useRef, useState } from "react";
import { callCommand, errorText } from "../bridge/index.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { desktopError, launchRefusal, launchedOwner, splitArgs } from "./paneLogic.js";

const INTERVALS = [["Off", 0], ["1s", 1000], ["2s", 2000], ["5s", 5000]];
const LAUNCH_TRIES = 15;
const TRY_GAP_MS = 700;

const failureText = (failure) => desktopError(errorText(failure));
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Captures of the target's window: one at once (retried for a launched app), then on the interval. */
function useCaptures(target, every, setStatus) {
  const [shot, setShot] = useState(null);
  const [again, setAgain] = useState(0);
  const running = useRef(false);
  const count = useRef(0);
  useEffect(() => setShot(null), [target]);
  useEffect(() => {
    if (!target) return undefined;
    let live = true;
    const capture = async (tries) => {
      if (running.current) return;
      running.current = true;
      try {
        for (let attempt = 1; live; attempt++) {
          try {
            const answer = await callCommand("capture_desktop_window", { pid: target.pid ?? null, owner: target.owner });
            if (!live) return;
            count.current += 1;
            setShot({ ...answer, n: count.current, at: new Date().toLocaleTimeString() });
            return;
          } catch (failure) {
            if (attempt >= tries) {
              if (live) setStatus(failureText(failure));
              return;
            }
            await sleep(TRY_GAP_MS);
          }
        }
      } finally {
        running.current = false;
      }
    };
    let timer = null;
    capture(target.pid ? LAUNCH_TRIES : 1).then(() => {
      if (live && every > 0) timer = setInterval(() => capture(1), every);
    });
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [target, every, again]); // eslint-disable-line react-hooks/exhaustive-deps
  return { shot, refresh: () => setAgain((n) => n + 1) };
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
  const { shot, refresh } = useCaptures(target, every, setStatus);
  const launched = Boolean(target?.launched);
  const attached = target && !target.launched ? target.owner : null;

  const listApps = () =>
    callCommand("list_desktop_apps").then(
      (list) => {
        const names = Array.isArray(list) ? list.map(String) : [];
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
      callCommand("stop_desktop_app", { key: cwd }).catch(() => {});
    };
  }, [cwd]);

  const pickSource = (next) => {
    if (source === "running" && next !== "running" && attached) {
      callCommand("detach_desktop_app", { owner: attached }).catch(() => {});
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
      const answer = await callCommand("launch_desktop_app", { req: { key: cwd, workspace: cwd, argv: args, cwd: null } });
      if (gone.current) {
        callCommand("stop_desktop_app", { key: cwd }).catch(() => {});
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
    const answer = await callCommand("stop_desktop_app", { key: cwd }).catch(() => "");
    setTarget(null);
    setStatus(answer === "app already exited" ? "The app had already exited." : "Stopped.");
  };
  const attach = async () => {
    try {
      await callCommand("attach_desktop_app", { owner: choice });
      setTarget({ launched: false, owner: choice });
      setStatus("");
    } catch (failure) {
      setStatus(failureText(failure));
    }
  };
  const detach = () => {
    callCommand("detach_desktop_app", { owner: attached }).catch(() => {});
    setTarget(null);
    setStatus("Detached — the app keeps running.");
  };
  const save = async () => {
    try {
      const path = await callCommand("save_desktop_capture", { cwd, path: shot.path, app: shot.owner });
      setStatus(`Saved to gallery → ${relativeTo(cwd, path)}`);
    } catch (failure) {
      setStatus(failureText(failure));
    }
  };

  const ok = /^(Saved|Stopped|Detached)/.test(status);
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
      {status && <p className={"desktop-status" + (ok ? " ok" : "")} role="status">{status}</p>}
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
