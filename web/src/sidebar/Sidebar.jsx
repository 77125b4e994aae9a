import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { AccountChip } from "../account/AccountChip.jsx";
import { platformWords } from "../account/platformWords.js";
import { shortPath } from "../bridge/index.js";
import { EmptyState } from "../ui/EmptyState.jsx";
import { useNavigation, usePrefs, useProjects } from "../shell/OstleyContext.jsx";
import { useHistoryPrefs } from "../shell/prefs.js";
import { useEngine, useTaskList } from "../tasks/EngineProvider.jsx";
import { useQualityVersion } from "../tasks/checksStore.js";
import { folderLabel, normalizePath } from "../tasks/projects.js";
import { UpdateControl } from "../update/UpdateControl.jsx";
import { RecentItem } from "./RecentItem.jsx";
import { recentFrom, recentHistory } from "./recentItems.js";
import { taskSummaries } from "./taskSummaries.js";
import "./sidebar.css";

const SHOWN = 8;

export function shortcutLabel(text, platform = globalThis.navigator?.platform ?? "") {
  if (/Mac|iPhone|iPad/.test(platform)) return text;
  return text.replace(/⌘/g, "Ctrl+").replace(/⇧/g, "Shift+").replace(/⏎/g, "Enter");
}

/** The registered projects, with an open but unregistered folder put first. */
export function sidebarProjects(projects, active) {
  const list = projects.map((p) => ({ path: p.local_path, name: p.name || folderLabel(p.local_path) }));
  const want = normalizePath(active);
  if (active && !list.some((p) => normalizePath(p.path) === want)) list.unshift({ path: active, name: folderLabel(active) });
  return list;
}

function NavItem({ on, glyph, label, onClick, className = "", title }) {
  return (
    <button type="button" className={"navitem " + className + (on ? " on" : "")} aria-current={on ? "page" : undefined} title={title} onClick={onClick}>
      <span className="nav-ico" aria-hidden="true">{glyph}</span>
      <span className="nav-label">{label}</span>
    </button>
  );
}

/** The Mission Control badge: who needs the user, else how many tasks can still be stopped. */
export function missionBadge(rows) {
  const needs = rows.filter((r) => r.status === "needs-you").length;
  if (needs > 0) return { needs: true, text: needs + (needs === 1 ? " needs you" : " need you") };
  const stoppable = rows.filter((r) => r.canStop).length;
  return stoppable > 0 ? { needs: false, text: String(stoppable) } : null;
}

/** The host of the gateway address, or the whole address when it does not parse. */
function gatewayHost(address) {
  try {
    return new URL(address).host || address;
  } catch {
    return address;
  }
}

function MissionControlButton({ on, badge, go }) {
  return (
    <button type="button" className={"navitem side-mission" + (on ? " on" : "")} aria-current={on ? "page" : undefined}
      title={`Mission Control — every task in every project (${shortcutLabel("⌘⇧M")})`} onClick={() => go({ name: "mission" })}>
      <span className="nav-ico" aria-hidden="true">▦</span><span className="nav-label">Mission Control</span>
      {badge && <span className={"side-count" + (badge.needs ? " needs" : "")}>{badge.text}</span>}
    </button>
  );
}

function ProjectList({ projects, route, active, unmerged, go }) {
  if (!projects.length) return <EmptyState compact cause="first-use" subject="projects" first="No projects yet." next="Open a folder from Home." />;
  return projects.slice(0, SHOWN).map((p) => (
    <button type="button" key={p.path} className={"side-project" + (route.name === "project" && route.path === p.path ? " on" : "")} title={shortPath(p.path)}
      onClick={() => go({ name: "project", path: p.path })}>
      <span aria-hidden="true">▸ </span><span className="side-project-name">{p.name}</span>
      {p.path === active && unmerged > 0 && <span className="side-badge">{unmerged} to apply</span>}
    </button>
  ));
}

function ToolsGroup({ route, go }) {
  const [open, setOpen] = useState(false);
  const group = useRef(null);
  // Opened at the foot of a full sidebar, the entries would unfold out of sight below Settings.
  useEffect(() => {
    if (open) group.current?.scrollIntoView?.({ block: "nearest" });
  }, [open]);
  return (
    <div className="side-tools" ref={group}>
      <button type="button" className="side-group-head linkbtn" aria-expanded={open} onClick={() => setOpen(!open)}>Tools {open ? "▾" : "▸"}</button>
      {open && (
        <>
          <NavItem glyph="◈" label="Knowledge" on={route.name === "knowledge"} onClick={() => go({ name: "knowledge" })} />
          <NavItem glyph="❯" label="Reviews" on={route.name === "reviews"} onClick={() => go({ name: "reviews" })} />
          <NavItem glyph="⚖" label="Council" on={route.name === "council"} onClick={() => go({ name: "council" })} />
        </>
      )}
    </div>
  );
}

/** The main window's sidebar: projects, recent tasks, tools, settings and the account. */
export function Sidebar() {
  const { route, go, setSearchOpen, setNewProjectOpen } = useNavigation();
  const { prefs, creds } = usePrefs();
  const { project, history } = useProjects();
  const engine = useEngine();
  // Unfolded on one route, the sidebar folds again on the next.
  const [expandedOn, setExpandedOn] = useState(null);
  const expanded = expandedOn !== null && expandedOn === route;
  const setExpanded = (on) => setExpandedOn(on ? route : null);
  useEffect(() => {
    if (!expanded) return undefined;
    const onKey = (e) => e.key === "Escape" && setExpanded(false);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [expanded]);
  // The rail's Projects and Recent unfold the sidebar over the page with that group's first entry
  // in focus, so the keyboard lands where the pointer was going.
  const groups = { projects: useRef(null), recent: useRef(null) };
  const [focusGroup, setFocusGroup] = useState(null);
  const unfoldAt = (group) => {
    setExpanded(true);
    setFocusGroup(group);
  };
  useEffect(() => {
    if (!expanded || !focusGroup) return;
    const group = groups[focusGroup].current;
    group?.scrollIntoView?.({ block: "nearest" });
    group?.querySelector("button")?.focus({ preventScroll: true });
    setFocusGroup(null);
  }, [expanded, focusGroup]);

  // A workspace's new quality report changes its tasks' words here too.
  useQualityVersion();
  const badge = useTaskList((tasks) => missionBadge(taskSummaries(tasks)));
  // The history's part of the list is sorted once for the history and the two preferences, not at
  // each task's news: a long history would cost every such change a sort of all its entries.
  const historyPrefs = useHistoryPrefs(prefs);
  const past = useMemo(() => recentHistory(history ?? [], historyPrefs), [history, historyPrefs]);
  const recent = useTaskList(useCallback((tasks) => recentFrom(tasks, past, SHOWN), [past]));
  const projects = sidebarProjects(project.projects, project.active);
  const address = creds?.[2] ?? "";
  const collapseOnPick = (e) => {
    if (e.target.closest(".side-recent, .side-project, .navitem, .side-all-history")) setExpanded(false);
  };
  const openRecent = (item) => go(item.kind === "live" ? { name: "task", id: item.id } : { name: "transcript", source: item.source, id: item.id });

  return (
    <nav className={"sidebar" + (expanded ? " expanded" : "")} aria-label="Ostley">
      <div className="side-head">
        <button type="button" className="logo small side-home" title="Home" onClick={() => go({ name: "home" })}>vemra&gt;</button>
        <button type="button" className="side-rail-toggle iconbtn" aria-label={expanded ? "Hide sidebar" : "Show sidebar"} title={expanded ? "Hide sidebar (Esc)" : "Show sidebar"} onClick={() => setExpanded(!expanded)}>
          {expanded ? "⇤" : "☰"}
        </button>
      </div>
      <NavItem glyph="⌂" label="Home" title="Home" className="side-rail-only side-rail-home" on={route.name === "home"} onClick={() => go({ name: "home" })} />
      <button type="button" className="side-new navitem" onClick={() => setNewProjectOpen(true)}><span className="nav-ico" aria-hidden="true">+</span><span className="nav-label"> New Project</span></button>
      <button type="button" className="side-search navitem" title={`Search (${shortcutLabel("⌘K")})`} onClick={() => setSearchOpen(true)}>
        <span className="nav-ico" aria-hidden="true">⌕</span><span className="nav-label">Search</span> <kbd className="nav-label">{shortcutLabel("⌘K")}</kbd>
      </button>
      <MissionControlButton on={route.name === "mission"} badge={badge} go={go} />
      <NavItem glyph="▤" label="Projects" title="Projects" className="side-rail-only side-rail-projects" onClick={() => unfoldAt("projects")} />
      <NavItem glyph="◷" label="Recent" title="Recent tasks" className="side-rail-only side-rail-recent" onClick={() => unfoldAt("recent")} />
      <div className="side-scroll" onClick={collapseOnPick}>
        <div className="side-group" ref={groups.projects}>
          <p className="side-group-head">Projects</p>
          <ProjectList projects={projects} route={route} active={project.active} unmerged={project.unmerged ?? 0} go={go} />
        </div>
        <div className="side-group" ref={groups.recent}>
          <p className="side-group-head">Recent</p>
          {recent.length === 0 ? (
            <EmptyState compact cause="first-use" subject="tasks" first="Nothing run yet." next="Tasks you start appear here." />
          ) : (
            recent.map((item) => (
              <RecentItem key={item.key} item={item} on={item.kind === "live" && route.name === "task" && route.id === item.id} onOpen={openRecent} openWindow={engine.openWindow} />
            ))
          )}
          <button type="button" className="side-all-history linkbtn" onClick={() => go({ name: "history" })}>All history</button>
        </div>
        <ToolsGroup route={route} go={go} />
      </div>
      <div className="side-bottom">
        <NavItem glyph="⚙" label="Settings" on={route.name === "settings"} onClick={() => go({ name: "settings" })} />
        <NavItem glyph="?" label="Help" on={route.name === "help"} onClick={() => go({ name: "help" })} />
      </div>
      <div className="side-foot side-account">
        <AccountChip />
        {address && <p className="side-conn small" title={"Connected to " + address}><span className="dot ok" aria-hidden="true" /> {gatewayHost(address)}</p>}
        {creds?.[1] && <p className="side-key small mono" title={`Your key (prefix only — the key never leaves ${platformWords().store})`}>{creds[1]}</p>}
        <UpdateControl />
      </div>
    </nav>
  );
}
