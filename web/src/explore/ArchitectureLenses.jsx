// The Architecture mode of Explore: the service's snapshot of the project read from the landscape
// down to the evidence behind one element, every fact with its provenance and staleness, with a
// perspective that only changes emphasis, the confirmed drift, a symptom's debug path and an export.
import { Fragment, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { DiagramFigure } from "../render/DiagramFigure.jsx";
import { ExportRootContext } from "../render/exportRoot.js";
import { projectSlug } from "../tasks/projects.js";
import { ExportDocButton } from "../ui/ExportDocButton.jsx";
import { exploreApi } from "./exploreApi.js";
import {
  ASK_ARCHITECTURE, askAboutView, drill, drillLevel, driftMarks, driftNote, driftPath, elementBadges, evidenceRows, fileRefs,
  freshness, LEVELS, NO_MARKS, normaliseView, NOT_INDEXED_TEXT, orderedNodes, parseDebugPath, perspectiveOf, PERSPECTIVES, PROVENANCE, provenanceLabel,
  ROOT, snapshotCommit, splitUpStack, viewDiagram, viewErrorText, viewMatches, viewPath, viewRequest, visualizeSubject,
} from "./lenses.js";
import { exportTitle, lensHtml, lensMarkdown, utcDate } from "./lensExport.js";
import "./lenses.css";

export function Badge({ label }) {
  const [shape, tip] = PROVENANCE[label];
  return (
    <Tooltip text={tip} focusable>
      <span className={"prov prov-" + label.toLowerCase()} data-prov={label}>
        <span className="prov-shape" aria-hidden="true">{shape}</span>{label}
      </span>
    </Tooltip>
  );
}

const Badges = ({ labels }) => labels.map((label, i) => (
  <Fragment key={label}>
    {i > 0 && " "}
    <Badge label={label} />
  </Fragment>
));

function DriftMark({ rules }) {
  if (!rules?.length) return null;
  return (
    <Tooltip text="Confirmed architecture drift: its ownership needs review" focusable>
      <span className="lens-drift">DRIFT {rules.join(", ")}</span>
    </Tooltip>
  );
}

function FreshnessLine({ fresh }) {
  return (
    <div className="lens-fresh">
      <p>
        {`snapshot ${fresh.commit ? fresh.commit.slice(0, 12) : "unknown"} · ${fresh.age}`}
        {fresh.stale && (
          <>
            {" "}
            <Tooltip text={fresh.reasons.join("; ")} focusable>
              <span className="prov prov-stale" data-prov="STALE"><span className="prov-shape" aria-hidden="true">⧗</span>STALE</span>
            </Tooltip>
            {fresh.reasons.length > 0 && <span className="muted"> {fresh.reasons.join("; ")}</span>}
          </>
        )}
        {fresh.note && <span className="lens-note">{" · " + fresh.note}</span>}
      </p>
      {fresh.coverage && <p className="muted">{fresh.coverage}</p>}
    </div>
  );
}

function Outline({ view, level, perspective, marks, changed, nameOf, onOpen }) {
  return (
    <div className="lens-outline">
      <h3>Elements</h3>
      <ul>
        {orderedNodes(view.nodes, perspective).map(({ node, star }) => {
          const next = drillLevel(level, node);
          return (
            <li key={node.id} className="lens-el" data-id={node.id}>
              {star && (
                <Tooltip text="This perspective looks at it first" focusable>
                  <span className="lens-star">★<span className="sr-only"> looked at first</span></span>
                </Tooltip>
              )}
              <Badges labels={elementBadges(node, view, changed)} />
              <DriftMark rules={marks.nodes.get(node.id)} />
              <strong>{node.name}</strong>
              <span className="muted">{node.node_type}{typeof node.member_count === "number" ? ` · ${node.member_count} ${node.member_count === 1 ? "file" : "files"}` : ""}</span>
              {next && (
                <button type="button" className="linkbtn lens-open" aria-label={`Open ${node.name}: ${next} ${LEVELS[next].name}`} onClick={() => onOpen(node)}>
                  {`Open ${next} ›`}
                </button>
              )}
            </li>
          );
        })}
        {view.groups.map((group, i) => (
          <li key={"g" + i} className="lens-group muted">{`+ ${group.count} more ${group.node_type} (grouped)`}</li>
        ))}
      </ul>
      {view.edges.length > 0 && (
        <>
          <h3>Relationships</h3>
          <ul>
            {view.edges.map((edge, i) => (
              <li key={i} className="lens-rel">
                <Badge label={provenanceLabel(edge.provenance)} />
                <DriftMark rules={marks.edges.get(`${edge.src}>${edge.dst}`)} />
                <span>{`${nameOf(edge.src)} → ${nameOf(edge.dst)}`}</span>
                <span className="muted">{edge.type}</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}

function ElementDetails({ crumb, view, changed, onWhy }) {
  const node = crumb.node;
  if (crumb.level === "L4") {
    return (
      <section className="lens-detail" aria-label="Element">
        <p><Badges labels={elementBadges(node, view, changed)} /> <strong>{node.name}</strong> <span className="muted">{node.node_type}</span></p>
        <h3>Built from</h3>
        <ul>
          {fileRefs(node).map((ref, i) => <li key={i}><code>{ref.path}</code> <span className="muted">{"@ " + ref.commit.slice(0, 12)}</span></li>)}
        </ul>
        <button type="button" onClick={onWhy}>Why is it this way? (L5 Decision / Evidence)</button>
      </section>
    );
  }
  return (
    <section className="lens-detail" aria-label="Evidence">
      <dl>
        {evidenceRows(node, view, changed).map(([key, value]) => (
          <div key={key}>
            <dt>{key}</dt>
            <dd>{key === "Provenance" ? <Badges labels={elementBadges(node, view, changed)} /> : value}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

const UNKNOWN_MARK = "[UNKNOWN]";

function DebugPath({ path }) {
  return (
    <section className="lens-debug-path" aria-label="Debug path">
      <h3>Symptom</h3>
      <p>{path.symptom}</p>
      <h3>Signals</h3>
      {path.signals.length ? (
        <ol>
          {path.signals.map((s, i) => (
            <li key={i}>
              <strong>{s.id}</strong> {`[${s.provenance}]`} {s.check} <span className="muted">{s.source}</span>
              <div>{`abnormal → ${s.points_to.length ? s.points_to.join(", ") : "the owner component"}; normal → ${s.next}`}</div>
            </li>
          ))}
        </ol>
      ) : <p className="muted">{UNKNOWN_MARK} no runbook step, failure scenario or deploy evidence matches this symptom</p>}
      <h3>Owner component</h3>
      {path.owner ? <p><strong>{path.owner.name}</strong> {`[${path.owner.provenance}]`} {path.owner.reason}</p>
        : <p className="muted">{UNKNOWN_MARK} no component matches this symptom</p>}
      <h3>Code</h3>
      {path.code.length ? (
        <ul>{path.code.map((c, i) => <li key={i}><code>{c.ref}</code> {`[${c.provenance}]`} {c.text}</li>)}</ul>
      ) : <p className="muted">{UNKNOWN_MARK} no line in the owner component matches</p>}
      {path.actions.length > 0 && (
        <>
          <h3>Then (runbook actions)</h3>
          <ul>{path.actions.map((a, i) => <li key={i}>{a.text} <span className="muted">{a.source}</span></li>)}</ul>
        </>
      )}
      {path.unknowns.length > 0 && (
        <>
          <h3>Unknowns</h3>
          <ul>{path.unknowns.map((u, i) => <li key={i}>{u}</li>)}</ul>
        </>
      )}
    </section>
  );
}

function DebugForm({ folder }) {
  const [symptom, setSymptom] = useState("");
  const [state, setState] = useState({ busy: false, error: "", path: null });
  const latest = useRef(0);
  const submit = (event) => {
    event.preventDefault();
    const text = symptom.trim();
    if (!text) return;
    const n = ++latest.current;
    setState({ busy: true, error: "", path: null });
    exploreApi.archDebug(folder, text).then(parseDebugPath).then(
      (path) => n === latest.current && setState({ busy: false, error: "", path }),
      (failure) => n === latest.current && setState({ busy: false, error: errorText(failure), path: null }),
    );
  };
  return (
    <div className="lens-debug">
      <form className="lens-debug-form" onSubmit={submit}>
        <input type="text" value={symptom} placeholder="Debug a symptom, e.g. payments stuck pending…" aria-label="Debug a symptom"
          onChange={(event) => setSymptom(event.target.value)} />
        <button type="submit" disabled={!symptom.trim()}>Debug</button>
      </form>
      {state.busy && <p className="muted" role="status">Finding where to look…</p>}
      {state.error && <p className="error" role="alert">{state.error}</p>}
      {state.path && <DebugPath path={state.path} />}
    </div>
  );
}

function useIndexing(folder, slug, onDone) {
  const [state, setState] = useState({ running: false, failed: false });
  const alive = useRef(true);
  useEffect(() => () => {
    alive.current = false;
  }, []);
  const run = async () => {
    setState({ running: true, failed: false });
    try {
      const indexDocs = await exploreApi.indexDocs(folder);
      await exploreApi.index(folder, slug, indexDocs);
      if (!alive.current) return;
      setState({ running: false, failed: false });
      onDone();
    } catch {
      if (alive.current) setState({ running: false, failed: true });
    }
  };
  return { ...state, run };
}

/** @param {{folder: string, ask: (text: string) => void, visualize: (subject: string) => void}} props */
export function ArchitectureLenses({ folder, ask, visualize }) {
  const slug = projectSlug(folder);
  const [stack, setStack] = useState([ROOT]);
  const [perspectiveId, setPerspectiveId] = useState("PP01");
  const [overlay, setOverlay] = useState(false);
  const [question, setQuestion] = useState("");
  const [round, setRound] = useState(0);
  const navigated = useRef(false);
  const heading = useRef(null);
  const autoIndexed = useRef(false);
  const perspective = perspectiveOf(perspectiveId);
  const crumb = stack[stack.length - 1];
  const request = viewRequest(stack);

  const viewRead = useRead([folder, slug, request.level, request.focus, round], () => exploreApi.lens(viewPath(slug, request)).then(normaliseView));
  const view = viewRead.value && viewMatches(viewRead.value, request) ? viewRead.value : null;
  const viewError = viewRead.error ? viewErrorText(viewRead.error) : view || viewRead.loading ? "" : "The service answered a different view than the one asked for.";
  const commit = snapshotCommit(view);
  const headRead = useRead(view && [folder, commit], () => exploreApi.archHead(folder, commit));
  const head = headRead.error ? null : headRead.value;
  const changed = head?.changed ?? null;
  const driftRead = useRead(overlay && folder, () => exploreApi.lens(driftPath(slug)).then(driftMarks));
  const marks = overlay && driftRead.value ? driftRead.value : NO_MARKS;
  const indexing = useIndexing(folder, slug, () => setRound((n) => n + 1));

  // A project without a snapshot is indexed once, by itself, while this screen is shown.
  useEffect(() => {
    if (viewError === NOT_INDEXED_TEXT && !indexing.running && !autoIndexed.current) {
      autoIndexed.current = true;
      indexing.run();
    }
  });

  const loaded = Boolean(view) || Boolean(viewRead.error);
  useEffect(() => {
    if (navigated.current && loaded) {
      navigated.current = false;
      heading.current?.focus();
    }
  }, [loaded, stack]);

  const go = (next) => {
    if (!next) return;
    navigated.current = true;
    setStack(next);
  };
  const names = useMemo(() => new Map((view?.nodes ?? []).map((n) => [n.id, n.name])), [view]);
  const nameOf = (id) => names.get(String(id)) ?? String(id);
  const fresh = view && !headRead.loading ? freshness(view, head) : null;
  const diagram = view ? viewDiagram(view, perspective, marks) : null;
  const level = crumb.level;
  const degraded = view && (view.freshness.degraded === true || !view.nodes.length);
  const exportFacts = view && fresh ? { view, crumb, perspective, fresh, changed, nodeName: nameOf } : null;

  return (
    <ExportRootContext.Provider value={folder}>
      <section className="lenses" aria-label="Architecture">
        <div className="lens-bar">
          <nav className="lens-crumbs" aria-label="Breadcrumb">
            <ol>
              {stack.map((c, i) => (
                <li key={i}>
                  {i < stack.length - 1
                    ? <button type="button" className="linkbtn" onClick={() => go(stack.slice(0, i + 1))}>{`${c.level} ${c.name}`}</button>
                    : <span aria-current="page">{`${c.level} ${c.name}`}</span>}
                </li>
              ))}
            </ol>
          </nav>
          <label className="lens-perspective">
            Perspective{" "}
            <select value={perspective.id} onChange={(event) => setPerspectiveId(event.target.value)}>
              {PERSPECTIVES.map((p) => <option key={p.id} value={p.id}>{p.name}</option>)}
            </select>
          </label>
          <Tooltip text="Re-index project architecture and symbols (Tessik)">
            <button type="button" disabled={indexing.running} onClick={indexing.run}>
              {indexing.running ? "Indexing…" : indexing.failed ? "Re-index failed · retry" : "Re-index project"}
            </button>
          </Tooltip>
          <button type="button" aria-pressed={overlay} onClick={() => setOverlay((was) => !was)}>Drift overlay</button>
        </div>
        {overlay && (
          driftRead.loading ? <p className="lens-drift-note muted" role="status">Reading drift…</p>
            : driftRead.error ? <p className="lens-drift-note error" role="alert">Could not read drift: {driftRead.error}</p>
              : <p className="lens-drift-note" role="status">{driftNote(marks)}</p>
        )}
        <div className="lens-questions" role="group" aria-label="Questions">
          <button type="button" onClick={() => go([ROOT])}>Why does it exist? (L0)</button>
          <button type="button" onClick={() => go(splitUpStack(stack, view))}>How is it split up? (L2)</button>
          <form className="lens-ask" onSubmit={(event) => {
            event.preventDefault();
            if (!question.trim()) return;
            ask(askAboutView(stack, question.trim()));
            setQuestion("");
          }}>
            <input type="text" value={question} placeholder="Ask about this view…" aria-label="Ask about this view" onChange={(event) => setQuestion(event.target.value)} />
            <button type="submit" disabled={!question.trim()}>Ask</button>
          </form>
        </div>
        <h2 ref={heading} tabIndex={-1} className="lens-heading">
          {`${level} · ${LEVELS[level].name}` + (level === "L0" ? "" : ` — ${crumb.name}`)}
        </h2>
        <p className="lens-question">{LEVELS[level].question}</p>
        <p className="lens-perspective-note muted">{`Perspective: ${perspective.name} (emphasis: ${perspective.emphasis}; facts unchanged)`}</p>
        <DebugForm folder={folder} />
        {viewError && <p className="error" role="alert">{viewError}</p>}
        {!view && !viewRead.error && <p className="muted" role="status">Loading the view…</p>}
        {fresh && <FreshnessLine fresh={fresh} />}
        {exportFacts && (
          <ExportDocButton root={folder} label="Export view as doc" noun="architecture view" question={exportTitle({ level, crumb, commit: fresh.commit })}
            answer="" makeContent={(format) => (format === "markdown" ? lensMarkdown(exportFacts, utcDate()) : lensHtml(exportFacts, utcDate()))} />
        )}
        {degraded && (
          <div className="lens-fallback">
            <p>{(view.nodes.length ? "This view is degraded, so it may be incomplete." : "This snapshot places nothing at this level.") + " Ask about the architecture, or visualize it from the code, instead."}</p>
            <button type="button" onClick={() => ask(ASK_ARCHITECTURE)}>Ask instead</button>
            <button type="button" onClick={() => visualize(visualizeSubject(crumb))}>Visualize instead</button>
          </div>
        )}
        {view && crumb.node && (level === "L4" || level === "L5") && (
          <ElementDetails crumb={crumb} view={view} changed={changed} onWhy={() => go(drill(stack, crumb.node))} />
        )}
        {view && view.nodes.length > 0 && (
          <div className="lens-body">
            {diagram && <div className="lens-diagram"><DiagramFigure source={diagram} /></div>}
            <Outline view={view} level={level} perspective={perspective} marks={marks} changed={changed} nameOf={nameOf}
              onOpen={(node) => go(drill(stack, node))} />
          </div>
        )}
      </section>
    </ExportRootContext.Provider>
  );
}
