import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigation, useProjects } from "../shell/OstleyContext.jsx";
import { sidebarProjects } from "../sidebar/Sidebar.jsx";
import { useTaskList } from "../tasks/EngineProvider.jsx";
import { allHits, searchHits } from "./searchHits.js";
import { Dialog } from "../ui/Dialog.jsx";
import "./palette.css";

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
  const list = useRef(null);
  const hits = useMemo(() => allHits(sidebarProjects(project.projects, project.active), tasks), [project.projects, project.active, tasks]);
  const shown = useMemo(() => searchHits(hits, query), [hits, query]);
  const at = Math.min(selected, Math.max(0, shown.length - 1));

  useEffect(() => {
    list.current?.querySelector(".sp-hit.on")?.scrollIntoView?.({ block: "nearest" });
  }, [at]);

  const close = () => setSearchOpen(false);
  const openHit = (hit) => {
    setSearchOpen(false);
    go(hit.to);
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
    <Dialog backdropClassName="search-palette" className="sp-dialog" label="Search" onClose={close} closeOnBackdrop
      initialFocus={(box) => box.querySelector(".sp-field")}>
      <input type="search" className="sp-field" value={query} placeholder="Search projects, tasks and pages…" aria-label="Search"
        onChange={(e) => {
          setQuery(e.target.value);
          setSelected(0);
        }}
        onKeyDown={onFieldKey} />
      {shown.length === 0 ? (
        <p className="sp-none muted">Nothing matches “{query}”.</p>
      ) : (
        <div className="sp-hits" ref={list}>
          {shown.map((hit, i) => (
            <button key={hit.key} type="button" className={"sp-hit" + (i === at ? " on" : "")} onClick={() => openHit(hit)}>
              <span className="sp-label">{hit.label}</span>
              <span className="sp-kind muted">{hit.kind}</span>
            </button>
          ))}
        </div>
      )}
    </Dialog>
  );
}
