// The Browser mode of the preview pane: a live web app in a frame, at an address the user types or
// the agent reported, or served by a dev server the pane starts for the workspace.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, openExternal } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { DEVICES, NODE_MISSING, deviceSize, frameAddress } from "./paneLogic.js";
import { previewApi } from "./previewApi.js";
import { runningPreviewServers } from "./servers.js";

const LOGS_MS = 1500;
const LIVE_SANDBOX = "allow-scripts allow-forms allow-same-origin allow-popups";

/**
 * Tells the back end's navigation guard that a live frame is open, and always that it closed
 * again. Answers whether the guard has heard it: until then the frame is not drawn, because the
 * guard takes a frame's first load for one of the window's main frame, and refuses it, while it
 * knows of no frame.
 */
function useFrameNotice(open) {
  // Each opening is read on its own, so that a frame opened again waits until the guard heard it again.
  const [openings, setOpenings] = useState({ open, count: open ? 1 : 0 });
  let { count } = openings;
  if (open !== openings.open) {
    if (open) count += 1;
    setOpenings({ open, count });
  }
  const heard = useRead(open && ["frame", count], () => previewApi.frameOpen(true).then(() => true), { fallback: false }).value;
  useEffect(() => (open ? () => previewApi.frameOpen(false) : undefined), [open]);
  return open && heard;
}

/**
 * The workspace's web front end, looked for while the view is shown and nothing is found yet; what
 * is found stays (the view is drawn afresh for another folder).
 */
function useWebDetection(cwd, active, refresh, touched) {
  const [detection, setDetection] = useState(null);
  const read = useRead(active && !detection && [cwd, refresh, touched ?? []], () => previewApi.detectWeb(cwd).catch(() => null));
  if (!detection && read.value) setDetection(read.value);
  return detection;
}

/**
 * The dev server's recent output, read at once and every 1.5 s while it runs or starts; the last
 * output stays shown when the server stops, or when a read fails or finds none.
 */
function useServerLogs(cwd, polling) {
  const read = useRead(polling && cwd, () => previewApi.serverLogs(cwd).then((text) => text || read.value), { fallback: "", every: LOGS_MS, keep: true, hold: true });
  return read.value;
}

function LogsPanel({ serving, busy, status, logs, onFix, onClose }) {
  const fixable = !serving && !busy && status.includes(NODE_MISSING);
  let body = status || logs;
  if (!body) body = serving ? "waiting for output…" : "server not running";
  return (
    <section className="pv-logs" aria-label="Dev server logs">
      <div className="pv-logs-head">
        <span>dev server logs {serving && <span className="pv-live">· live</span>}</span>
        {fixable && <button type="button" className="mini primary" onClick={onFix}>Fix it</button>}
        <button type="button" className="iconbtn" aria-label="Close logs" title="Close logs" onClick={onClose}>✕</button>
      </div>
      <pre className="pv-logs-body" role="log">{body}</pre>
    </section>
  );
}

/**
 * @param {{cwd: string, active: boolean, refresh?: number, touched?: string[], taskId?: string,
 *   browse?: {url: string, n: number} | null, devUrl?: string | null}} props
 */
export function BrowserView({ cwd, active, refresh, touched, taskId, browse, devUrl }) {
  const [address, setAddress] = useState(() => browse?.url ?? "");
  const [input, setInput] = useState(() => browse?.url ?? "");
  const [reload, setReload] = useState(0);
  const [device, setDevice] = useState("desktop");
  const [rotated, setRotated] = useState(false);
  const [serving, setServing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");
  const [showLogs, setShowLogs] = useState(false);

  const show = useCallback((url) => {
    setAddress(url);
    setInput(url);
    setReload((n) => n + 1);
  }, []);
  const detection = useWebDetection(cwd, active, refresh, touched);
  // The address found goes in once, unless one is shown already.
  const [detected, setDetected] = useState(null);
  if (detection !== detected) {
    setDetected(detection);
    if (detection?.url && !address) {
      setAddress(detection.url);
      setInput(detection.url);
    }
  }

  const servingRef = useRef(serving);
  servingRef.current = serving;
  useEffect(() => {
    if (devUrl && !servingRef.current) show(devUrl);
  }, [devUrl, show]);
  const seenBrowse = useRef(browse?.n);
  useEffect(() => {
    if (!browse?.url || browse.n === seenBrowse.current) return;
    seenBrowse.current = browse.n;
    show(browse.url);
  }, [browse, show]);

  const frameHeard = useFrameNotice(Boolean(address));
  const logs = useServerLogs(cwd, active && (serving || busy));

  // A server stopped from the background panel ends serving here.
  useEffect(
    () => runningPreviewServers.subscribe((list) => {
      if (!list.some((s) => s.key === cwd)) setServing(false);
    }),
    [cwd],
  );
  // The folder's server goes with the view, and one that comes up after the view went is stopped.
  const gone = useRef(false);
  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
      runningPreviewServers.remove(cwd);
      previewApi.stopServer(cwd);
    };
  }, [cwd]);

  const run = async () => {
    if (!detection) return;
    setBusy(true);
    setShowLogs(true);
    setStatus("");
    try {
      const url = await previewApi.serve(cwd, detection);
      if (gone.current) {
        previewApi.stopServer(cwd);
        return;
      }
      show(url);
      setServing(true);
      runningPreviewServers.add({ key: cwd, url: String(url), label: "Dev server", ...(taskId ? { taskId } : {}) });
    } catch (failure) {
      setStatus(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const stop = async () => {
    setBusy(true);
    await previewApi.stopServer(cwd);
    setServing(false);
    runningPreviewServers.remove(cwd);
    setBusy(false);
  };
  const fix = async () => {
    setBusy(true);
    setStatus("[ostley] Installing Node.js…");
    try {
      await previewApi.installNode(detection?.dir ?? cwd);
    } catch (failure) {
      setStatus(errorText(failure));
      setBusy(false);
      return;
    }
    setBusy(false);
    await run();
  };
  const go = () => {
    const url = input.trim();
    if (url) show(url);
  };

  const size = deviceSize(device, rotated);
  const runnable = Boolean(detection) && !serving;
  return (
    <div className="pv-browser">
      <div className="preview-browser-bar">
        <Tooltip text="Reload">
          <button type="button" className="iconbtn" aria-label="Reload" onClick={() => setReload((n) => n + 1)}>⟳</button>
        </Tooltip>
        <input className="pv-address" type="url" aria-label="Address" placeholder="http://localhost:5173" value={input}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.nativeEvent.isComposing) go();
          }} />
        <button type="button" className="mini" disabled={!input.trim()} onClick={go}>Go</button>
        {runnable && (
          <Tooltip text={`Start the dev server (${detection.serve})`}>
            <button type="button" className="mini run" disabled={busy} onClick={run}>{busy ? "Starting…" : "▶ Run"}</button>
          </Tooltip>
        )}
        {serving && <button type="button" className="mini stop" disabled={busy} onClick={stop}>■ Stop</button>}
        <Tooltip text="Dev server logs">
          <button type="button" className="mini" aria-pressed={showLogs} onClick={() => setShowLogs((v) => !v)}>Logs</button>
        </Tooltip>
        {address && (
          <Tooltip text="Open in your browser">
            <button type="button" className="iconbtn" aria-label="Open in your browser" onClick={() => openExternal(address).catch(() => {})}>↗</button>
          </Tooltip>
        )}
      </div>
      <div className="pv-devices" role="group" aria-label="Device">
        {DEVICES.map((d) => (
          <span key={d.key} className="pv-device">
            <button type="button" className={"mini" + (device === d.key ? " on" : "")} aria-pressed={device === d.key} onClick={() => setDevice(d.key)}>
              {d.glyph} {d.label}
            </button>
            {d.width && (
              <>
                <Tooltip text="Rotate">
                  <button type="button" className="iconbtn" aria-label={"Rotate " + d.label} onClick={() => {
                    setDevice(d.key);
                    setRotated((r) => !r);
                  }}>⟲</button>
                </Tooltip>
                <span className="muted pv-size">{deviceSize(d.key, rotated).width} × {deviceSize(d.key, rotated).height}</span>
              </>
            )}
          </span>
        ))}
      </div>
      {showLogs && <LogsPanel serving={serving} busy={busy} status={status} logs={logs} onFix={fix} onClose={() => setShowLogs(false)} />}
      <div className={"pv-browser-stage" + (size ? " sized" : "")}>
        {address ? (frameHeard && (
          <iframe key={reload} className={"preview-browser" + (size ? " device" : "")} title="live app" sandbox={LIVE_SANDBOX} src={frameAddress(address)}
            style={size ? { width: size.width, height: size.height } : undefined} />
        )) : (
          <div className="pv-empty">
            <p className="muted">No dev server detected.</p>
            {runnable ? (
              <button type="button" className="primary" disabled={busy} onClick={run}>
                {busy ? "Starting dev server…" : `▶ Start dev server (${detection.serve})`}
              </button>
            ) : (
              !detection && <p className="muted">Enter a URL (e.g. http://localhost:5173) or run your app to preview it here.</p>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
