// The repositories of a workspace folder and the links between them: a layered graph, the list of
// links with their evidence, and a card per repository; one repository can be focused.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { afterPaint, relativeTime } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { VirtualRows } from "../ui/VirtualRows.jsx";
import {
  FIRST_WIDTH, KINDS, LONG_KIND, NODE_HEIGHT, focusClass, languageShares, layoutGraph, linkCounts, linkSummary, nodeColour,
  repoLinks, shortCount, sortedLinks,
} from "./workspaceLayout.js";
import { workspaceApi } from "./workspaceApi.js";
import "./workspace.css";

const SCAN_DELAY_MS = 300;
// The user's number format, made once rather than at every card.
const numbers = new Intl.NumberFormat();
const NO_SUMMARIES = {};
const NO_IDS = new Set();
const CARDS_A_STEP = 4;
const CARD_STEP_MS = 16;
const arrowOf = (link) => (link.directed ? "→" : "↔");

/**
 * The width of `element`, measured before the first paint and on every resize: undefined until it
 * has been measured once, null while it has no width (a closed fold, say).
 */
function useMeasuredWidth(element) {
  const [width, setWidth] = useState(undefined);
  useLayoutEffect(() => {
    if (!element) return undefined;
    const measure = () => {
      const next = element.getBoundingClientRect().width;
      setWidth((was) => (next > 0 ? next : was === undefined ? null : was));
    };
    measure();
    if (typeof ResizeObserver !== "function") return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return width;
}

/** The code map's summaries of the map's repositories, by id, as their answers come in. */
function useCodeMapSummaries(map) {
  const [held, setHeld] = useState({ of: null, byId: NO_SUMMARIES });
  useEffect(() => {
    if (!map || map.repos.length < 2) return undefined;
    let live = true;
    // The summaries only add to cards already drawn: they are asked for once the map is painted,
    // so that a request per repository does not hold up its first frame.
    const cancel = afterPaint(() => {
      for (const repo of map.repos) {
        workspaceApi.codeMapSummary(repo.path).then(
          (summary) => {
            if (!live || !summary) return;
            setHeld((was) => ({ of: map, byId: { ...(was.of === map ? was.byId : NO_SUMMARIES), [repo.id]: summary } }));
          },
          () => {},
        );
      }
    });
    return () => {
      live = false;
      cancel();
    };
  }, [map]);
  return held.of === map ? held.byId : NO_SUMMARIES;
}

const ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
/** A value as text or an attribute's value in markup: every character that could end either escaped. */
const escaped = (value) => String(value).replace(/[&<>"']/g, (c) => ENTITIES[c]);

const edgeClass = (link, focus) =>
  "wsmap-edge " + link.kind + (link.directed ? "" : " undirected") + focusClass(focus === link.from || focus === link.to, focus);
const nodeClass = (node, focus) => "wsmap-node" + focusClass(focus === node.id, focus, " focus");

/**
 * The drawing's markers, edges and nodes as SVG markup, with no repository focused. A map of forty
 * repositories is some five hundred SVG elements: made one by one through the page's script they
 * took most of the script of the map's first frame, several times more on the first visit of a
 * session, while the engine's own parser makes them from this text in a few milliseconds.
 */
function graphMarkup(layout, names) {
  const parts = ["<defs>"];
  for (const kind of KINDS) {
    parts.push(`<marker id="wsm-arrow-${kind}" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" orient="auto-start-reverse">`,
      `<path d="M 0 0 L 10 5 L 0 10 z" class="wsm-head ${kind}"></path></marker>`);
  }
  parts.push("</defs>");
  for (const { link, path } of layout.edges) {
    const title = [`${names(link.from)} ${arrowOf(link)} ${names(link.to)}`, LONG_KIND[link.kind] ?? link.kind, link.label].filter(Boolean).join(" · ");
    const arrow = link.directed ? ` marker-end="url(#wsm-arrow-${escaped(link.kind)})"` : "";
    parts.push(`<path class="${escaped(edgeClass(link, null))}" d="${escaped(path)}"${arrow}><title>${escaped(title)}</title></path>`);
  }
  for (const node of layout.nodes) {
    const name = node.repo.name ?? node.id;
    const middle = node.y + NODE_HEIGHT / 2;
    parts.push(`<g class="wsmap-node" role="button" tabindex="0" aria-label="${escaped("Focus " + name)}" data-id="${escaped(node.id)}">`,
      `<title>${escaped(name)}</title>`,
      `<rect x="${node.x}" y="${node.y}" width="${layout.nodeWidth}" height="${NODE_HEIGHT}" rx="10"></rect>`,
      `<circle cx="${node.x + 16}" cy="${middle}" r="4.5" fill="${escaped(nodeColour(node.repo))}"></circle>`,
      `<text x="${node.x + 28}" y="${middle + 4.5}">${escaped(node.label)}</text></g>`);
  }
  return parts.join("");
}

const Graph = memo(function Graph({ layout, names, focus, onFocus, linkTotal }) {
  const drawing = useRef(null);
  const markup = useMemo(() => ({ __html: graphMarkup(layout, names) }), [layout, names]);
  // The focus changes the classes of the elements drawn, in place: the node the keyboard is on
  // stays the same element.
  useLayoutEffect(() => {
    const svg = drawing.current;
    const set = (element, look) => element && element.getAttribute("class") !== look && element.setAttribute("class", look);
    const edges = svg.querySelectorAll(":scope > path");
    layout.edges.forEach(({ link }, index) => set(edges[index], edgeClass(link, focus)));
    const nodes = svg.querySelectorAll(":scope > g");
    layout.nodes.forEach((node, index) => set(nodes[index], nodeClass(node, focus)));
  }, [layout, markup, focus]);
  const nodeOf = (event) => event.target.closest?.(".wsmap-node")?.getAttribute("data-id") ?? null;
  const onClick = (event) => {
    const id = nodeOf(event);
    if (id !== null) onFocus(id);
  };
  // Enter or Space on a node acts as its click.
  const onKeyDown = (event) => {
    const id = nodeOf(event);
    if (id === null || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    onFocus(id);
  };
  return (
    <svg ref={drawing} className="wsmap-graph" role="img" aria-label={`Graph of ${layout.nodes.length} repositories and ${linkTotal} links`}
      width={layout.width} height={layout.height} viewBox={`0 0 ${layout.width} ${layout.height}`} onClick={onClick} onKeyDown={onKeyDown}
      dangerouslySetInnerHTML={markup} />
  );
});

const LINK_ROW_HEIGHT = 26;

function LinkList({ links, names, focus, onFocus }) {
  if (!links.length) return <p className="wsr-none muted">No links detected between these repositories.</p>;
  // A workspace can have a hundred links and more: the list draws the rows in view.
  return (
    <VirtualRows items={links} keyOf={(link, index) => String(index)} rowHeight={LINK_ROW_HEIGHT} label="Links between repositories" className="wsr-list">
      {(link, index, keys) => (
        <button type="button" className={"wsr-row " + link.kind + focusClass(focus === link.from || focus === link.to, focus)}
          onClick={() => onFocus(link.from)} {...keys}>
          <span className="wsr-from">{names(link.from)}</span>
          <span className="wsr-arrow" aria-hidden="true">{arrowOf(link)}</span>
          <span className="wsr-to">{names(link.to)}</span>
          <span className="wsr-kind muted">{LONG_KIND[link.kind] ?? link.kind}</span>
          <code className="wsr-label" title={link.label}>{link.label}</code>
        </button>
      )}
    </VirtualRows>
  );
}

/**
 * Which of the map's cards have their body drawn, by id, and `watch`, the ref each card hands its
 * element to. The cards lie below the graph and the link list, out of view when the map is first
 * drawn, and they were most of the elements of the map's first frame: that frame draws each card's
 * head alone, and the bodies follow once it is painted, those the user scrolls near (within half a
 * screen of their scroll box) or reaches with the keyboard at once. Where the
 * engine cannot tell what is in view, every card is drawn whole from the start.
 */
function useCardsNearView(map, drawn) {
  const observing = typeof IntersectionObserver === "function";
  const [held, setHeld] = useState({ of: null, ids: NO_IDS });
  const watched = useRef(null);
  if (watched.current?.of !== map) watched.current = { of: map, nodes: new Set(), observer: null };
  const reach = useCallback((ids) => setHeld((was) => {
    const base = was.of === map ? was.ids : NO_IDS;
    if (ids.every((id) => base.has(id))) return was;
    return { of: map, ids: new Set([...base, ...ids]) };
  }), [map]);
  const watch = useCallback((node) => {
    const state = watched.current;
    if (!node || state.of !== map) return;
    state.nodes.add(node);
    state.observer?.observe(node);
  }, [map]);
  useEffect(() => {
    const state = watched.current;
    if (!observing || !map || !drawn || state.of !== map) return undefined;
    const cards = [...state.nodes].filter((node) => node.isConnected);
    state.nodes = new Set(cards);
    state.observer = new IntersectionObserver((entries) => {
      const ids = entries.filter((entry) => entry.isIntersecting).map((entry) => entry.target.dataset.id);
      if (ids.length) reach(ids);
    }, { root: cards.length ? scrollBoxOf(cards[0]) : null, rootMargin: "50% 0px" });
    for (const node of cards) state.observer.observe(node);
    return () => {
      state.observer.disconnect();
      state.observer = null;
    };
  }, [observing, map, drawn, reach]);
  const ids = held.of === map ? held.ids : NO_IDS;
  const drawnIds = useRef(ids);
  drawnIds.current = ids;
  // The rest of the bodies come once the map's frame is painted, a few at a time with a pause
  // between: a card the user scrolls to later is then already drawn, and a click or a key that comes
  // meanwhile waits behind a few milliseconds of them at most.
  useEffect(() => {
    if (!observing || !map || !drawn) return undefined;
    let timer = null;
    const step = () => {
      const left = map.repos.filter((repo) => !drawnIds.current.has(repo.id)).slice(0, CARDS_A_STEP).map((repo) => repo.id);
      if (!left.length) return;
      reach(left);
      timer = setTimeout(step, CARD_STEP_MS);
    };
    const cancel = afterPaint(() => {
      timer = setTimeout(step, CARD_STEP_MS);
    });
    return () => {
      cancel();
      clearTimeout(timer);
    };
  }, [observing, map, drawn, reach]);
  return { near: (id) => !observing || ids.has(id), reach, watch };
}

/** The nearest ancestor of `element` that scrolls, or null for the window's own view. */
function scrollBoxOf(element) {
  for (let at = element.parentElement; at && at !== document.body; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === "auto" || overflowY === "scroll" || overflowY === "overlay") return at;
  }
  return null;
}

const RepoCard = memo(function RepoCard({ repo, codeMap, counts, look, onFocus, near, watch, onReach }) {
  const focusRepo = () => onFocus(repo.id);
  // The card's head is the same whether or not its body is drawn, so that the name the keyboard
  // reaches stays the same element when the body comes in on that focus.
  const top = (
    <div className="wsc-top">
      <Tooltip text={repo.path}>
        <button type="button" className="wsc-name" onClick={(event) => { event.stopPropagation(); focusRepo(); }}>{repo.name}</button>
      </Tooltip>
      {repo.id !== repo.name && <span className="wsc-id muted">{repo.id}</span>}
      {repo.branch && <Tooltip text="current branch"><span className="wsc-branch muted" tabIndex={0}>⎇ {repo.branch}</span></Tooltip>}
    </div>
  );
  if (!near) {
    return (
      <li className={"wsmap-card" + look} data-id={repo.id} onClick={focusRepo} ref={watch} onFocus={() => onReach([repo.id])}>
        {top}
      </li>
    );
  }
  const shares = languageShares(repo.languages);
  const commit = repo.last_commit;
  return (
    <li className={"wsmap-card" + look} data-id={repo.id} onClick={focusRepo} ref={watch}>
      {top}
      {shares.length ? (
        <div className="wsc-langs">
          <div className="wsc-bar" aria-hidden="true">
            {shares.map((s) => <span key={s.name} style={{ width: s.percent + "%", background: s.colour }} />)}
          </div>
          <ul className="wsc-legend">
            {shares.map((s) => (
              <li key={s.name}><span className="wsc-dot" style={{ background: s.colour }} aria-hidden="true" />{s.name} {s.percent}%</li>
            ))}
          </ul>
        </div>
      ) : (
        <p className="wsc-langs muted">no source files detected</p>
      )}
      {codeMap ? (
        <p className="wsc-summary">{codeMap} <span className="wsc-src tessik">tessik</span></p>
      ) : repo.summary ? (
        <p className="wsc-summary">{repo.summary} <span className="wsc-src README">README</span></p>
      ) : (
        <p className="wsc-summary muted">No README summary yet.</p>
      )}
      <p className="wsc-foot muted">
        {numbers.format(Number(repo.files ?? 0))} {Number(repo.files) === 1 ? "file" : "files"} · {shortCount(repo.loc)} LOC
        {counts && (counts.out > 0 || counts.in > 0) && (
          <>
            {" "}
            <Tooltip text="links out / in">
              <span className="wsc-links" tabIndex={0}>
                {[counts.out > 0 && `↗ ${counts.out}`, counts.in > 0 && `↘ ${counts.in}`].filter(Boolean).join(" ")}
              </span>
            </Tooltip>
          </>
        )}
      </p>
      {commit ? (
        <p className="wsc-commit muted">
          {commit.author} · <Tooltip text={commit.date}><span tabIndex={0}>{relativeTime(commit.date)}</span></Tooltip>
        </p>
      ) : (
        <p className="wsc-commit muted">no commits yet</p>
      )}
    </li>
  );
});

/** The map of the repositories under `cwd`; nothing while it has fewer than two. */
export function WorkspaceMapView({ cwd }) {
  const folder = typeof cwd === "string" && cwd.trim() ? cwd : "";
  const { value: map } = useRead(folder, () => workspaceApi.scan(folder), { delay: SCAN_DELAY_MS });
  const shown = map && map.repos.length >= 2 ? map : null;
  const codeMap = useCodeMapSummaries(shown);

  const [expanded, setExpanded] = useState(true);
  const [focused, setFocused] = useState({ cwd: folder, id: null });
  const focus = focused.cwd === folder ? focused.id : null;
  const onFocus = useCallback((id) => setFocused((was) => ({ cwd: folder, id: was.cwd === folder && was.id === id ? null : id })), [folder]);
  const [box, setBox] = useState(null);
  const width = useMeasuredWidth(box);

  const links = useMemo(() => (shown ? repoLinks(shown) : []), [shown]);
  const names = useMemo(() => {
    const byId = new Map((shown?.repos ?? []).map((r) => [r.id, r.name ?? r.id]));
    return (id) => byId.get(id) ?? id;
  }, [shown]);
  const listed = useMemo(() => sortedLinks(links, names), [links, names]);
  const counts = useMemo(() => linkCounts(links), [links]);
  // The body waits for the box's first measurement, which happens before the first paint: the graph
  // is then laid out and drawn once, at its width, and the measurement lays out only the head
  // rather than the whole map a second time. Laid out again whenever the map, the width or the fold changes.
  const drawn = expanded && width !== undefined;
  const layout = useMemo(() => (shown && drawn ? layoutGraph(shown, width ?? FIRST_WIDTH) : null), [shown, drawn, width]);
  const cards = useCardsNearView(shown, drawn);

  if (!shown) return null;

  const undirected = links.some((l) => !l.directed);
  return (
    <section className="wsmap" aria-label="Workspace map" ref={setBox}>
      <div className="wsmap-head">
        <Tooltip text={expanded ? "Collapse the workspace map" : "Show the workspace map"}>
          <button type="button" className="wsmap-toggle" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
            <span aria-hidden="true">{expanded ? "▾" : "▸"}</span> Workspace map
          </button>
        </Tooltip>
        <span className="wsmap-sub muted">{shown.repos.length} repositories · {linkSummary(links)}</span>
        {expanded && (
          <span className="wsmap-legend">
            {KINDS.map((kind) => <span key={kind} className={"wsl " + kind}>{kind === "api" ? "shared API" : kind}</span>)}
            {undirected && <span className="wsl undirected">no direction</span>}
          </span>
        )}
      </div>
      {drawn && (
        <>
          <div className="wsmap-canvas">
            <Graph layout={layout} names={names} focus={focus} onFocus={onFocus} linkTotal={layout.edges.length} />
          </div>
          <LinkList links={listed} names={names} focus={focus} onFocus={onFocus} />
          <ul className="wsmap-cards">
            {shown.repos.map((repo) => (
              <RepoCard key={repo.id} repo={repo} codeMap={codeMap[repo.id]} counts={counts.get(repo.id)} look={focusClass(focus === repo.id, focus, " focus")}
                onFocus={onFocus} near={cards.near(repo.id)} watch={cards.watch} onReach={cards.reach} />
            ))}
          </ul>
        </>
      )}
    </section>
  );
}

/** The map of a project's folder, as the project page mounts it. */
export function ProjectWorkspaceMap({ folder }) {
  return <WorkspaceMapView cwd={folder} />;
}
