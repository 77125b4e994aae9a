// A diagram of a rich answer: drawn once its source is complete, again when the theme changes, with
// a bar to see and copy its source and to save the drawing into the project as SVG or PNG.
import { useEffect, useState } from "react";
import { useAction } from "../bridge/useAction.js";
import { useRead } from "../bridge/useRead.js";
import { ExportPathDialog } from "../ui/ExportPathDialog.jsx";
import { useNote } from "./AnswerCodeBlock.jsx";
import { renderDiagram, themeKey } from "./diagram.js";
import { diagramFileName, standaloneSvg, svgToPng } from "./diagramExport.js";
import { ensureDiagramStyle } from "./diagramStyle.js";
import { exportApi } from "./exportApi.js";
import { useExportRoot } from "./exportRoot.js";
import "./answerBlocks.css";

const MEDIA = ["(prefers-color-scheme: light)", "(prefers-contrast: more)", "(forced-colors: active)"];

/** The theme the page shows now, as a key that changes with `data-theme` and the three media queries. */
export function useThemeKey() {
  const [key, setKey] = useState(themeKey);
  useEffect(() => {
    const update = () => setKey(themeKey());
    const observer = typeof MutationObserver === "function" ? new MutationObserver(update) : null;
    observer?.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    const queries = MEDIA.map((q) => globalThis.matchMedia?.(q)).filter(Boolean);
    for (const q of queries) q.addEventListener?.("change", update);
    return () => {
      observer?.disconnect();
      for (const q of queries) q.removeEventListener?.("change", update);
    };
  }, []);
  return key;
}

const FORMATS = { svg: "SVG", png: "PNG" };
const NOT_DRAWN = { key: "", svg: "", error: "" };

async function exportDrawing(root, format, path, svg, overwrite) {
  const standalone = standaloneSvg(svg);
  if (format === "svg") return exportApi.svg(root, path, standalone, overwrite);
  return exportApi.png(root, path, await svgToPng(standalone), overwrite);
}

/**
 * @param {{source: string, svg: string, sourceShown: boolean, onToggleSource: () => void}} props
 *   `svg` is the drawing ("" until there is one).
 */
export function DiagramExportBar({ source, svg, sourceShown, onToggleSource }) {
  const root = useExportRoot();
  const [note, say] = useNote();
  const [asking, setAsking] = useState(null); // {format, path} while the dialog is open
  const [replace, setReplace] = useState(null); // {format, path} after a refusal because the file exists
  const save = useAction(async (format, path, overwrite) => {
    try {
      await exportDrawing(root, format, path, svg, overwrite);
      say("Saved " + FORMATS[format]);
    } catch (failure) {
      const text = failure instanceof Error ? failure.message : String(failure);
      say(text);
      if (text.includes("already exists")) setReplace({ format, path });
    }
  });
  const copy = async () => {
    const clipboard = globalThis.navigator?.clipboard;
    if (!clipboard?.writeText) return;
    try {
      await clipboard.writeText(source);
      say("Copied");
    } catch (failure) {
      say("Failed: " + (failure?.message ?? String(failure)));
    }
  };
  const start = (format, path, overwrite) => {
    setAsking(null);
    setReplace(null);
    save.run(format, path, overwrite);
  };
  const open = (format) => {
    setReplace(null);
    setAsking({ format, path: diagramFileName(source, format) });
  };
  return (
    <div className="ans-diagram-bar">
      <span className="ans-diagram-label">diagram</span>
      {note && <span className="ans-diagram-note" role="status">{note}</span>}
      <button type="button" className="linkbtn" aria-label="View source" aria-pressed={sourceShown} onClick={onToggleSource}>Source</button>
      <button type="button" className="linkbtn" aria-label="Copy diagram source" onClick={copy}>Copy</button>
      <button type="button" className="linkbtn" aria-label="Export SVG" disabled={!svg || save.busy} onClick={() => open("svg")}>SVG</button>
      <button type="button" className="linkbtn" aria-label="Export PNG" disabled={!svg || save.busy} onClick={() => open("png")}>PNG</button>
      {replace && (
        <button type="button" className="linkbtn ans-diagram-replace" disabled={save.busy} onClick={() => start(replace.format, replace.path, true)}>
          Replace it
        </button>
      )}
      {asking && (
        <ExportPathDialog title={`Export this diagram as ${FORMATS[asking.format]}?`} path={asking.path} extension={asking.format} root={root}
          onPath={(path) => setAsking((was) => ({ ...was, path }))} onSave={() => start(asking.format, asking.path, false)}
          onCancel={() => setAsking(null)} busy={save.busy} />
      )}
    </div>
  );
}

/** @param {{source: string, pending?: boolean}} props */
export function DiagramFigure({ source, pending = false }) {
  const theme = useThemeKey();
  const [sourceShown, setSourceShown] = useState(false);
  const key = theme + "\n" + source;
  // Held across keys, so the last drawing can stay while the theme's one is made.
  const { value: drawn } = useRead(pending ? "" : key, () => {
    ensureDiagramStyle();
    return renderDiagram(source).then(
      (svg) => ({ key, svg, error: "" }),
      (failure) => ({ key, svg: "", error: String(failure?.message ?? failure) }),
    );
  }, { fallback: NOT_DRAWN, hold: true });
  if (pending) return <figure className="ans-diagram pending" aria-busy="true" role="status">Drawing the diagram…</figure>;
  // The last drawing stays while the theme's one is made; a new source has none yet.
  const current = drawn.key === key || drawn.key.endsWith("\n" + source) ? drawn : { svg: "", error: "" };
  return (
    <figure className="ans-diagram" aria-label="Diagram">
      <DiagramExportBar source={source} svg={current.svg} sourceShown={sourceShown} onToggleSource={() => setSourceShown((was) => !was)} />
      {!current.svg && !current.error && <p className="ans-diagram-wait muted" role="status">Drawing the diagram…</p>}
      {current.error && <p className="ans-diagram-error error" role="alert">Could not draw this diagram: {current.error}</p>}
      {current.svg && !sourceShown && <div className="ans-svg" dangerouslySetInnerHTML={{ __html: current.svg }} />}
      {(sourceShown || current.error) && <pre className="ans-diagram-source"><code>{source}</code></pre>}
    </figure>
  );
}
