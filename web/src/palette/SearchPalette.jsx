import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useNavigation, useProjects } from "../shell/OstleyContext.jsx";
import { sidebarProjects } from "../sidebar/Sidebar.jsx";
import { useTaskList } from "../tasks/EngineProvider.jsx";
import { allHits, searchHits } from "./searchHits.js";
import "./palette.css";

const FOCUSABLE = "input:not([disabled]), button:not([disabled])";
const liveTasks = (tasks) => tasks;

/** The quick-jump dialog, shown while the page context's search flag is set. */
export function SearchPalette() {
  const { searchOpen } = useNavigation();
  return searchOpen ? <Palette /> : null;
}

function Palette() {
  const { setSearchOpen, go } = useNavigation();
  const { project } = useProjects();
  const tasks = useTaskList(liveTasks);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const dialog = useRef(null);
  const input = useRef(null);
  const hits = useMemo(() => allHits(sidebarProjects(project.projects, project.active), tasks), [project.projects, project.active, tasks]);
  const shown = useMemo(() => searchHits(hits, query), [hits, query]);
  const at = Math.min(selected, Math.max(0, shown.length - 1));

  // Remember where the focus was, take it, and hand it back on closing.
  useLayoutEffect(() => {
    const before = document.activeElement;
    input.current?.focus();
    return () => {
      if (before && before.isConnected && typeof before.focus === "function") before.focus();
    };
  }, []);

  useEffect(() => {
    dialog.current?.querySelector(".sp-hit.on")?.scrollIntoView?.({ block: "nearest" });
  }, [at]);

  const close = () => setSearchOpen(false);
  const openHit = (hit) => {
    setSearchOpen(false);
    go(hit.to);
  };
  const onKeyDown = (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (event.key === "Tab") {
      const items = [...dialog.current.querySelectorAll(FOCUSABLE)];
      if (!items.length) return;
      const index = items.indexOf(document.activeElement);
      event.preventDefault();
      const next = event.shiftKey ? (index <= 0 ? items.length - 1 : index - 1) : (index + 1) % items.length;
      items[next].focus();
    }
  };
  const onFieldKey = (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      if (shown[at]) openHit(shown[at]);
    } else if (event.key === "ArrowDown") {
      event.preventDefault();
      setSelected(Math.min(at + 1, shown.length - 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setSelected(Math.max(at - 1, 0));
    }
  };
  return (
    <div className="search-palette" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="sp-dialog" role="dialog" aria-modal="true" aria-label="Search" ref={dialog} onKeyDown={onKeyDown}>
        <input ref={input} type="search" className="sp-field" value={query} placeholder="Search projects, tasks and pages…" aria-label="Search"
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onFieldKey} />
        {shown.length === 0 ? (
          <p className="sp-none muted">Nothing matches “{query}”.</p>
        ) : (
          <div className="sp-hits">
            {shown.map((hit, i) => (
              <button key={hit.key} type="button" className={"sp-hit" + (i === at ? " on" : "")} onClick={() => openHit(hit)}>
                <span className="sp-label">{hit.label}</span>
                <span className="sp-kind muted">{hit.kind}</span>
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
