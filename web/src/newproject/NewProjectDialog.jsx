import { useEffect, useRef, useState } from "react";
import { pickProjectFolder, shortPath } from "../bridge/index.js";
import { useAction } from "../bridge/useAction.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { Dialog } from "../ui/Dialog.jsx";
import { publishAfterCreate } from "../project/github.js";
import { newprojectApi } from "./newprojectApi.js";
import { errorWords, existingFolder, forkName, progressText } from "./newProject.js";
import "./newproject.css";

const TABS = [
  ["create", "Create new"],
  ["open", "Open folder"],
  ["clone", "Clone GitHub"],
];

const pressedEnter = (event) => event.key === "Enter" && !event.nativeEvent.isComposing;

async function pickFolder() {
  return pickProjectFolder().catch(() => null);
}

function CreateTab({ location, setLocation, name, setName, publish, setPublish, busy, create }) {
  const ready = !busy && name.trim() !== "" && location.trim() !== "";
  return (
    <div className="np-body">
      <label className="np-label">Location</label>
      <button type="button" className="np-field" onClick={async () => { const folder = await pickFolder(); if (folder) setLocation(folder); }}>
        {location ? shortPath(location) : "Choose a location…"}
      </button>
      <label className="np-label" htmlFor="np-name">Project name</label>
      <input id="np-name" autoFocus value={name} placeholder="my-app" onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => { if (pressedEnter(event) && ready) create(); }} />
      <button type="button" className="primary np-go" disabled={!ready} onClick={create}>{busy ? "Creating…" : "Create project"}</button>
      <label className="np-check">
        <input type="checkbox" checked={publish} onChange={(event) => setPublish(event.target.checked)} />
        Also publish to a private GitHub repo (your own GitHub login)
      </label>
      <p className="np-hint">A new folder, git-initialized as its own repo.</p>
    </div>
  );
}

function OpenTab({ onOpen }) {
  return (
    <div className="np-body">
      <p className="np-hint">Open an existing folder as a project.</p>
      <button type="button" className="primary np-go" onClick={async () => { const folder = await pickFolder(); if (folder) onOpen(folder); }}>Browse…</button>
    </div>
  );
}

function CloneTab({ defaultParent, busy, error, run, onOpen }) {
  const [url, setUrl] = useState("");
  const [name, setName] = useState("");
  const [location, setLocation] = useState(defaultParent);
  const [defaultDir, setDefaultDir] = useState("");
  const [report, setReport] = useState(null);
  const [cancelling, setCancelling] = useState(false);
  const changeDefault = useAction();
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    newprojectApi.defaultReposDir().then((dir) => shown.current && setDefaultDir(dir), () => {});
    return () => {
      shown.current = false;
    };
  }, []);

  const trimmed = url.trim();
  const clone = (overwrite) => {
    if (!trimmed || busy) return;
    const asked = trimmed;
    run(async () => {
      setCancelling(false);
      const stop = await newprojectApi.onCloneProgress((payload) => {
        if (payload && payload.url === asked && shown.current) setReport(payload);
      });
      try {
        return await newprojectApi.clone({ url: asked, parent: location, nameOverride: name.trim(), overwrite });
      } finally {
        stop();
        if (shown.current) setReport(null);
      }
    });
  };
  const cancel = () => {
    setCancelling(true);
    newprojectApi.cancelClone(trimmed).catch(() => setCancelling(false));
  };
  const onKeyDown = (event) => {
    if (pressedEnter(event)) clone(false);
  };
  const exists = existingFolder(error);
  const overall = Number.isFinite(report?.overall) ? report.overall : 0;

  return (
    <div className="np-body">
      <label className="np-label" htmlFor="np-url">GitHub URL</label>
      <input id="np-url" autoFocus value={url} disabled={busy} placeholder="https://github.com/owner/repo"
        onChange={(event) => setUrl(event.target.value)} onKeyDown={onKeyDown} />
      <label className="np-label" htmlFor="np-fork">Folder / Fork name (optional)</label>
      <input id="np-fork" value={name} disabled={busy} placeholder="e.g. repo-fork or repo-v2"
        onChange={(event) => setName(event.target.value)} onKeyDown={onKeyDown} />
      <label className="np-label">Location</label>
      <Tooltip text="Choose the folder to clone into">
        <button type="button" className="np-field" disabled={busy} onClick={async () => { const folder = await pickFolder(); if (folder) setLocation(folder); }}>
          {location ? "Clone into " + shortPath(location) : "Vemra’s repos folder"}
        </button>
      </Tooltip>
      <p className="np-hint">
        Default clone folder: {defaultDir ? shortPath(defaultDir) : "~/.nestrel/ostley/repos (hidden)"}{" "}
        <button type="button" className="np-small" disabled={busy || changeDefault.busy} onClick={() => changeDefault.run(async () => {
          const folder = await pickFolder();
          if (!folder) return;
          await newprojectApi.setDefaultReposDir(folder);
          if (!shown.current) return;
          setDefaultDir(folder);
          setLocation(folder);
        })}>Change default…</button>
      </p>
      {changeDefault.error && <p className="np-err" role="alert">{changeDefault.error}</p>}
      <div className="np-row">
        <button type="button" className="primary np-go" disabled={busy || !trimmed} onClick={() => clone(false)}>{busy ? "Cloning…" : "Clone"}</button>
        {busy && <button type="button" className="np-cancel" disabled={cancelling} onClick={cancel}>{cancelling ? "Cancelling…" : "Cancel clone"}</button>}
      </div>
      {busy && (
        <div className="np-progress" role="progressbar" aria-label="Clone progress" aria-valuemin={0} aria-valuemax={100}
          aria-valuenow={overall} aria-valuetext={progressText(report)}>
          <div className="np-progress-fill" style={{ width: overall + "%" }} />
          <span className="np-progress-text">{progressText(report)}</span>
        </div>
      )}
      {exists && !busy && (
        <div className="clone-conflict-actions">
          <button type="button" onClick={() => onOpen(exists.path)}>{"📁 Open existing project (" + shortPath(exists.path) + ")"}</button>
          <button type="button" onClick={() => clone(true)}>🔄 Overwrite &amp; Re-clone</button>
          <button type="button" onClick={() => setName(forkName(url, name))}>🌿 Clone as new version / fork</button>
        </div>
      )}
    </div>
  );
}

/**
 * Brings a project in: a fresh repository, an existing folder or a clone. Whatever it yields is a
 * folder path handed to `onOpen`; a clone still running when the dialog closes goes on in the back
 * end, but its folder is not opened.
 */
export function NewProjectDialog({ defaultParent = "", onOpen, onClose }) {
  const [tab, setTab] = useState("create");
  const [location, setLocation] = useState(defaultParent);
  const [name, setName] = useState("");
  const [publish, setPublish] = useState(false);
  const action = useAction();
  // A project that comes after the dialog was closed is not opened.
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const run = (work) => action.run(async () => {
    const path = await work();
    if (open.current && path) onOpen(path);
    return path;
  });
  const create = () => run(async () => {
    const path = await newprojectApi.create(location, name);
    if (publish && path) publishAfterCreate.add(path);
    return path;
  });
  const pick = (next) => {
    setTab(next);
    action.clear();
  };

  return (
    <Dialog backdropClassName="np-modal" className="np-card" labelledBy="np-title" onClose={onClose} closeOnBackdrop
      initialFocus={(box) => box.querySelector("#np-name")}>
      <div className="np-head">
        <h2 id="np-title">New project</h2>
        <Tooltip text="Close"><button type="button" className="np-close" aria-label="Close" onClick={onClose}>✕</button></Tooltip>
      </div>
      <div className="np-tabs" role="tablist">
        {TABS.map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} className={tab === id ? "np-tab is-on" : "np-tab"} onClick={() => pick(id)}>{label}</button>
        ))}
      </div>
      {tab === "create" && <CreateTab location={location} setLocation={setLocation} name={name} setName={setName}
        publish={publish} setPublish={setPublish} busy={action.busy} create={create} />}
      {tab === "open" && <OpenTab onOpen={onOpen} />}
      {tab === "clone" && <CloneTab defaultParent={defaultParent} busy={action.busy} error={action.error} run={run} onOpen={onOpen} />}
      {action.error && <p className="np-err" role="alert">{errorWords(action.error)}</p>}
    </Dialog>
  );
}
