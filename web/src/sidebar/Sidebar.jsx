import { useEffect, useState } from "react";
import { AccountChip } from "../account/AccountChip.jsx";
import { platformWords } from "../account/platformWords.js";
import { isOffScreen, shortPath } from "../bridge/index.js";
import { useMenuController } from "../primitives/useMenuController.js";
import { EmptyState } from "../shell/EmptyState.jsx";
import { useOstley } from "../shell/OstleyContext.jsx";
import { useEngine } from "../tasks/EngineProvider.jsx";
import { folderLabel } from "../tasks/projects.js";
import { taskSummaries } from "./taskSummaries.js";
import "./sidebar.css";

const SHOWN = 8;
const STATUS_WORDS = { running: "running", "needs-you": "needs you", done: "done", failed: "failed", paused: "paused" };

export function shortcutLabel(text, platform = globalThis.navigator?.platform ?? "") {
  if (/Mac|iPhone|iPad/.test(platform)) return text;
  return text.replace(/⌘/g, "Ctrl+").replace(/⇧/g, "Shift+").replace(/⏎/g, "Enter");
}

/** The registered projects, with an open but unregistered folder put first. */
export function sidebarProjects(projects, active) {
  const list = projects.map((p) => ({ path: p.local_path, name: p.name || folderLabel(p.local_path) }));
  if (active && !list.some((p) => p.path === active)) list.unshift({ path: active, name: folderLabel(active) });
  return list;
}

function NavItem({ on, glyph, label, onClick, className = "" }) {
  return (
    <button type="button" className={"navitem " + className + (on ? " on" : "")} aria-current={on ? "page" : undefined} onClick={onClick}>
      <span className="nav-ico" aria-hidden="true">{glyph}</span>
      <span className="nav-label">{label}</span>
    </button>
  );
}

function RecentItem({ row, on, open, openWindow }) {
  const menu = useMenuController();
  const [at, setAt] = useState({ x: 0, y: 0 });
  const third = row.status === "needs-you" ? row.statusLabel : STATUS_WORDS[row.status];
  return (
    <span className="side-recent-wrap" ref={menu.containerRef}>
      <button
        type="button"
        className={"side-recent" + (on ? " on" : "")}
        title={`${row.title} · ${row.project} · ${third}`}
        ref={menu.triggerRef}
        draggable
        onDragStart={(e) => {
          e.dataTransfer.setData("text/plain", row.id);
          e.dataTransfer.effectAllowed = "move";
        }}
        onDragEnd={(e) => {
          if (isOffScreen({ x: e.clientX, y: e.clientY }, { w: window.innerWidth, h: window.innerHeight })) openWindow(row.id);
        }}
        onClick={() => open(row.id)}
        onContextMenu={(e) => {
          e.preventDefault();
          setAt({ x: e.clientX, y: e.clientY });
          if (!menu.open) menu.toggle();
        }}
      >
        <span className={"dot " + row.dot} aria-hidden="true" />
        <span className="side-recent-title">{row.title}</span>
      </button>
      {menu.open && (
        <div className="menu recent-menu" role="menu" aria-label="Task" style={{ position: "fixed", left: at.x, top: at.y }} ref={menu.menuRef} onKeyDown={menu.onMenuKeyDown}>
          <button type="button" role="menuitem" onClick={() => { menu.close(false); openWindow(row.id); }}>Open in new window</button>
        </div>
      )}
    </span>
  );
}

/** The main window's sidebar: projects, recent tasks, tools, settings and the account. */
export function Sidebar() {
  const { route, go, project, creds, setSearchOpen, setNewProjectOpen } = useOstley();
  const engine = useEngine();
  const [expanded, setExpanded] = useState(false);
  const [tools, setTools] = useState(false);
  useEffect(() => setExpanded(false), [route]);
  useEffect(() => {
    if (!expanded) return undefined;
    const onKey = (e) => e.key === "Escape" && setExpanded(false);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [expanded]);

  const rows = taskSummaries(engine.tasks);
  const recent = engine.tasks.map((t) => rows.find((r) => r.id === t.id)).slice(0, SHOWN);
  const needs = rows.filter((r) => r.status === "needs-you").length;
  const stoppable = rows.filter((r) => r.canStop).length;
  const projects = sidebarProjects(project.projects, project.active);
  const address = creds?.[2] ?? "";
  let host = address;
  try {
    host = new URL(address).host || address;
  } catch {
    host = address;
  }
  const collapseOnPick = (e) => {
    if (e.target.closest(".side-recent, .side-project, .navitem, .side-all-history")) setExpanded(false);
  };
  const openTask = (id) => go({ name: "task", id });

  return (
    <nav className={"sidebar" + (expanded ? " expanded" : "")} aria-label="Ostley">
      <div className="side-head">
        <button type="button" className="logo small linkbtn" onClick={() => go({ name: "home" })} aria-label="Home">vemra&gt;</button>
        <button type="button" className="side-rail-toggle iconbtn" aria-label={expanded ? "Hide sidebar" : "Show sidebar"} title={expanded ? "Hide sidebar (Esc)" : "Show sidebar"} onClick={() => setExpanded(!expanded)}>
          {expanded ? "⇤" : "☰"}
        </button>
      </div>
      <button type="button" className="side-new navitem" onClick={() => setNewProjectOpen(true)}><span className="nav-ico">+</span><span className="nav-label"> New Project</span></button>
      <button type="button" className="side-search navitem" title={`Search (${shortcutLabel("⌘K")})`} onClick={() => setSearchOpen(true)}>
        <span className="nav-ico">⌕</span><span className="nav-label">Search</span> <kbd className="nav-label">{shortcutLabel("⌘K")}</kbd>
      </button>
      <button type="button" className={"navitem side-mission" + (route.name === "mission" ? " on" : "")} title={`Mission Control — every task in every project (${shortcutLabel("⌘⇧M")})`} onClick={() => go({ name: "mission" })}>
        <span className="nav-ico">▦</span><span className="nav-label">Mission Control</span>
        {needs > 0 ? <span className="side-count needs">{needs} {needs === 1 ? "needs" : "need"} you</span> : stoppable > 0 && <span className="side-count">{stoppable}</span>}
      </button>
      <button type="button" className="navitem side-rail-only" onClick={() => setExpanded(true)}><span className="nav-ico">◷</span><span className="nav-label">Recent</span></button>
      <div className="side-scroll" onClick={collapseOnPick}>
        <div className="side-group">
          <p className="side-group-head">Projects</p>
          {projects.length === 0 ? (
            <EmptyState cause="No projects yet." next="Open a folder from Home." />
          ) : (
            projects.slice(0, SHOWN).map((p) => (
              <button type="button" key={p.path} className={"side-project" + (route.name === "project" && route.path === p.path ? " on" : "") + (p.path === project.active ? " active" : "")} title={shortPath(p.path)}
                onClick={() => { project.setActive(p.path); go({ name: "home" }); }}>
                <span aria-hidden="true">▸ </span><span className="side-project-name">{p.name}</span>
                {p.path === project.active && project.unmerged > 0 && <span className="side-badge">{project.unmerged} to apply</span>}
              </button>
            ))
          )}
        </div>
        <div className="side-group">
          <p className="side-group-head">Recent</p>
          {recent.length === 0 ? (
            <EmptyState cause="Nothing run yet." next="Tasks you start appear here." />
          ) : (
            recent.map((row) => <RecentItem key={row.id} row={row} on={route.name === "task" && route.id === row.id} open={openTask} openWindow={engine.openWindow} />)
          )}
          <button type="button" className="side-all-history linkbtn" onClick={() => go({ name: "history" })}>All history</button>
        </div>
        <div className="side-tools">
          <button type="button" className="side-group-head linkbtn" aria-expanded={tools} onClick={() => setTools(!tools)}>Tools {tools ? "▾" : "▸"}</button>
          {tools && (
            <>
              <NavItem glyph="◈" label="Knowledge" on={route.name === "knowledge"} onClick={() => go({ name: "knowledge" })} />
              <NavItem glyph="❯" label="Reviews" on={route.name === "reviews"} onClick={() => go({ name: "reviews" })} />
              <NavItem glyph="⚖" label="Council" on={route.name === "council"} onClick={() => go({ name: "council" })} />
            </>
          )}
        </div>
      </div>
      <div className="side-bottom">
        <NavItem glyph="⚙" label="Settings" on={route.name === "settings"} onClick={() => go({ name: "settings" })} />
        <NavItem glyph="?" label="Help" on={route.name === "help"} onClick={() => go({ name: "help" })} />
      </div>
      <div className="side-foot side-account">
        <AccountChip />
        {address && <p className="side-conn small" title={"Connected to " + address}><span className="dot ok" aria-hidden="true" /> {host}</p>}
        {creds?.[1] && <p className="side-key small mono" title={`Your key (prefix only — the key never leaves ${platformWords().store})`}>{creds[1]}</p>}
      </div>
    </nav>
  );
}
