// The Files mode of the preview pane: what the task produced, listed beside an inline viewer.
import { useMemo, useState } from "react";
import { errorText, openExternal, previewBaseUrl, previewUrl } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { renderAgentMarkdown } from "../render/markdown.js";
import { useLinkRouting } from "../render/useLinkRouting.js";
import { KIND_GLYPHS, artifactNote, dataUrlText, filesBeingWritten, fileUrl, groupArtifacts, pickSelection } from "./paneLogic.js";
import { previewApi } from "./previewApi.js";
import { BeatDot } from "../ui/beat.jsx";
import { Skeleton } from "../ui/Skeleton.jsx";

const baseName = (path) => String(path).split("/").pop();

/** The task's artifacts while the pane is shown: a list, "" error, or an error text. */
function useArtifacts({ cwd, active, refresh, touched, taskId }) {
  // A list read for other inputs still shows until the new one arrives.
  const read = useRead(active && [cwd, refresh, touched ?? [], taskId ?? null], () => previewApi.artifacts(cwd, touched, taskId), { fallback: null, hold: true });
  return { list: read.value, error: read.error };
}

function OpenButton({ path, label, onError }) {
  const open = () => openExternal(fileUrl(path)).catch((failure) => onError(`Could not open ${baseName(path)}: ${errorText(failure)}`));
  return <button type="button" className="mini" onClick={open}>{label}</button>;
}

function ExternalView({ artifact }) {
  const [error, setError] = useState("");
  return (
    <div className="pv-external">
      <p className="pv-name">{artifact.name}</p>
      <p className="muted">{artifact.kind === "docx" ? "No converter (pandoc / LibreOffice) found to render this inline." : "This file type opens in its default app."}</p>
      <OpenButton path={artifact.path} label="Open externally" onError={setError} />
      {error && <p className="error" role="alert">{error}</p>}
    </div>
  );
}

function TextView({ artifact, text, truncated }) {
  const [error, setError] = useState("");
  const onClick = useLinkRouting(undefined, artifact.path);
  const note = artifactNote(artifact, text);
  const html = useMemo(() => (artifact.kind === "code" ? "" : renderAgentMarkdown(text)), [artifact.kind, text]);
  return (
    <div className="pv-text">
      {truncated && (
        <p className="pv-note">
          Preview truncated — showing the first 256 KB of {artifact.name}. <OpenButton path={artifact.path} label="Open in editor" onError={setError} />
        </p>
      )}
      {error && <p className="error" role="alert">{error}</p>}
      {note && <p className="pv-note">{note}</p>}
      {artifact.kind === "code"
        ? <pre className="pv-code">{text}</pre>
        : <div className="md" dir="auto" onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />}
    </div>
  );
}

/** One artifact, shown by its kind. */
function ArtifactViewer({ cwd, artifact }) {
  const path = artifact.path;
  const shown = useRead(artifact.kind !== "other" && [cwd, path, artifact.kind, artifact.mtime_ms ?? null],
    () => (artifact.kind === "html"
      ? previewApi.pageAddress(cwd, path).then((address) => ({ frame: previewUrl(previewBaseUrl(), address) }))
      : previewApi.readArtifact(cwd, path).then((read) => ({ read }))), { hold: true });
  if (artifact.kind === "other") return <ExternalView artifact={artifact} />;
  if (shown.error) return <p className="error pv-error" role="alert">Could not preview: {shown.error}</p>;
  const view = shown.value;
  if (!view) return <p className="muted pv-loading">Loading {artifact.name}…</p>;
  if (view.frame) return <iframe className="preview-frame" title="html" sandbox="" src={view.frame} />;
  const read = view.read ?? {};
  // A Word document that did not come back converted, and a PDF, which the page's frames cannot
  // show from a data address, open in their own programs.
  if (read.kind === "pdf" || (artifact.kind === "docx" && read.kind !== "html")) return <ExternalView artifact={artifact} />;
  if (read.kind === "image") return <img className="pv-image" src={read.data_url} alt={artifact.name} />;
  let text = "";
  try {
    text = dataUrlText(read.data_url);
  } catch {
    return <p className="error pv-error" role="alert">Could not preview: the file could not be read as text.</p>;
  }
  if (read.kind === "html") return <iframe className="preview-frame" title="html" sandbox="" srcDoc={text} />;
  return <TextView artifact={artifact} text={text} truncated={Boolean(read.truncated)} />;
}

function Placeholder({ file }) {
  const label = file.status === "writing" ? `Generating ${file.path}…` : `Waiting for the change to ${file.path} to land…`;
  return (
    <div className="pv-placeholder" role="status" aria-label={label}>
      <p className="muted">{label}</p>
      {Array.from({ length: 12 }, (_, i) => <Skeleton as="div" key={i} className="pv-skel" style={{ width: `${55 + ((i * 37) % 45)}%` }} />)}
    </div>
  );
}

function ProjectChip({ onShowProject }) {
  return onShowProject ? <button type="button" className="mini" onClick={onShowProject}>Show project files</button> : null;
}

function Row({ artifact, selected, onSelect }) {
  const on = selected?.art === artifact.path;
  return (
    <button type="button" className={"preview-row" + (on ? " on" : "")} title={artifact.path} aria-pressed={on} onClick={() => onSelect({ art: artifact.path })}>
      <span className="pv-glyph" aria-hidden="true">{KIND_GLYPHS[artifact.kind] ?? KIND_GLYPHS.other}</span>
      <span className="pv-row-name">{artifact.name}</span>
      <span className="pv-kind">{artifact.kind}</span>
    </button>
  );
}

const STEPS = { ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity };

/** Arrow keys, Home and End move through the list's rows (those of a closed group left out) and show the one reached. */
function onListKey(event) {
  const step = STEPS[event.key];
  if (!step) return;
  const rows = [...event.currentTarget.querySelectorAll(".preview-row")].filter((row) => !row.closest("details:not([open])"));
  if (!rows.length) return;
  event.preventDefault();
  const at = rows.indexOf(document.activeElement);
  let next;
  if (Number.isFinite(step)) next = at < 0 ? 0 : Math.min(rows.length - 1, Math.max(0, at + step));
  else next = step < 0 ? 0 : rows.length - 1;
  rows[next].focus();
  rows[next].click();
}

/**
 * @param {{cwd: string, active: boolean, refresh?: number, generated?: {files?: object[], openChanges?: unknown[]},
 *   touched?: string[], taskId?: string, onShowProject?: () => void}} props
 */
export function FilesView({ cwd, active, refresh, generated, touched, taskId, onShowProject }) {
  const { list, error } = useArtifacts({ cwd, active, refresh, touched, taskId });
  const [picked, setPicked] = useState(null);
  const groups = useMemo(() => groupArtifacts(list ?? [], cwd, touched), [list, cwd, touched]);
  const writing = useMemo(() => filesBeingWritten(generated?.files, generated?.openChanges, touched, cwd), [generated, touched, cwd]);
  const selected = pickSelection(picked, writing, groups);

  if (!writing.length && list === null && !error) return <p className="muted pv-loading">Loading files…</p>;
  if (!writing.length && list !== null && list.length === 0) {
    return (
      <div className="pv-empty">
        <p className="muted">Nothing generated yet — files appear here as the agent writes them (a placeholder while each is being generated, then its content).</p>
        <ProjectChip onShowProject={onShowProject} />
      </div>
    );
  }
  const artifact = selected?.art ? [...groups.authored, ...groups.other, ...groups.scaffold].find((a) => a.path === selected.art) : null;
  const file = selected?.gen ? writing.find((f) => f.path === selected.gen) : null;
  let stage;
  if (error) stage = <p className="error pv-error" role="alert">Could not preview: {error}</p>;
  else if (file) stage = <Placeholder file={file} />;
  else if (artifact) stage = <ArtifactViewer key={artifact.path} cwd={cwd} artifact={artifact} />;
  else {
    stage = (
      <div className="pv-empty">
        <p className="muted">No files written by the agent to preview yet. For a web app, open Browser to run it; Changes shows the code it changed. Files it made with shell commands, scaffold and older files are listed on the left.</p>
        <ProjectChip onShowProject={onShowProject} />
      </div>
    );
  }
  const rows = (items) => items.map((a) => <Row key={a.path} artifact={a} selected={selected} onSelect={setPicked} />);
  return (
    <div className="pv-files">
      <nav className="pv-list" aria-label="Files" onKeyDown={onListKey}>
        {writing.length > 0 && (
          <>
            <p className="pv-head">Writing now · {writing.length}</p>
            {writing.map((f) => (
              <button key={f.path} type="button" className={"preview-row" + (selected?.gen === f.path ? " on" : "")} title={f.path}
                aria-pressed={selected?.gen === f.path} onClick={() => setPicked({ gen: f.path })}>
                <BeatDot className="dot run" aria-hidden="true" />
                <span className="pv-row-name">{baseName(f.path)}</span>
                <span className="pv-kind">…</span>
              </button>
            ))}
          </>
        )}
        {groups.authored.length > 0 && <p className="pv-head">Authored by Vemra</p>}
        {rows(groups.authored)}
        {groups.authored.length > 0 && groups.other.length > 0 && (
          <Tooltip text="Not written with the agent's file tools: files it made with shell commands, your own edits, other tasks' work and older files">
            <p className="pv-head" tabIndex={0}>Other files</p>
          </Tooltip>
        )}
        {rows(groups.other)}
        {groups.scaffold.length > 0 && (
          <details className="pv-scaffold">
            <summary className="pv-head" title="Framework scaffold and agent-instruction files (AGENTS.md, CLAUDE.md, stock assets)">
              Scaffold / tool files · {groups.scaffold.length}
            </summary>
            {rows(groups.scaffold)}
          </details>
        )}
      </nav>
      <div className="pv-stage">{stage}</div>
    </div>
  );
}
