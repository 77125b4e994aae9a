// The task page's side panel: six tabs beside the conversation. Every panel stays mounted, so a tab
// keeps its place when the user comes back to it; the ones that read data do so only while shown.
import { memo, useRef } from "react";
import { useNavigation, usePrefs, useProjects } from "../shell/OstleyContext.jsx";
import { folderLabel } from "../tasks/projects.js";
import { ChangesTab } from "./ChangesTab.jsx";
import { OverviewTab } from "./OverviewTab.jsx";
import { PlanTab } from "./PlanTab.jsx";
import { TABS, nextTab } from "./tabs.js";
import "./taskpanel.css";

function ExploreTab({ task }) {
  const { go } = useNavigation();
  const { prefs } = usePrefs();
  const { project } = useProjects();
  const name = project?.nameOf ? project.nameOf(task.cwd) : folderLabel(task.cwd);
  return (
    <div className="tab-explore">
      <h3 className="plan-head">Explore {name}</h3>
      <p className="muted">Read the code, ADRs and changelog, and ask questions about them in a read-only session — nothing is changed.</p>
      <button type="button" className="primary" onClick={() => go({ name: "explore", path: task.cwd })}>{prefs?.explore ? "Open Explore" : "Open Explore (preview)"}</button>
    </div>
  );
}

/**
 * @param {{task: object, running: boolean, tab: string, open: boolean, onTab: (key: string) => void,
 *   onHide: () => void, onAsk: (text: string) => void, focus?: object | null, preview: import("react").ReactNode,
 *   checks: import("react").ReactNode, peek?: import("react").ReactNode}} props
 *   `preview` and `checks` are the Preview and Checks tabs' own views, which the task page makes;
 *   `peek`, a file a link named, stands at the top while it is open.
 */
export const SidePanel = memo(function SidePanel({ task, running, tab, open, onTab, onHide, onAsk, focus, preview, checks, peek = null }) {
  const tabs = useRef({});
  const onKeyDown = (event) => {
    const key = nextTab(tab, event.key);
    if (!key) return;
    event.preventDefault();
    onTab(key);
    tabs.current[key]?.focus();
  };
  const work = task.chat?.work ?? {};
  const shown = (key) => open && tab === key;
  const panels = {
    overview: <OverviewTab task={task} running={running} onTab={onTab} />,
    plan: <PlanTab task={task} running={running} active={shown("plan")} onAsk={onAsk} />,
    preview,
    changes: <ChangesTab workspace={task.workspace} active={shown("changes")} files={work.files} touched={task.chat?.touched ?? []}
      changeRev={work.changeRev ?? 0} focus={focus} merged={task.merged} />,
    checks,
    explore: <ExploreTab task={task} />,
  };
  return (
    <aside className={"side-panel" + (open ? " open" : " closed")} aria-label="Task panel">
      <div className="sp-bar">
        <div className="sp-tabs" role="tablist" aria-label="Task panel" aria-orientation={open ? "horizontal" : "vertical"} onKeyDown={onKeyDown}>
          {TABS.map(({ key, label }) => (
            <button key={key} type="button" role="tab" id={"tv-tab-" + key} aria-controls={"tv-panel-" + key} aria-selected={tab === key}
              tabIndex={tab === key ? 0 : -1} className={"sp-tab" + (tab === key ? " on" : "")} ref={(el) => (tabs.current[key] = el)} onClick={() => onTab(key)}>
              {label}
            </button>
          ))}
        </div>
        {open && <button type="button" className="iconbtn sp-hide" aria-label="Hide side panel" title="Hide side panel" onClick={onHide}>
          {/* Beside the chat the panel folds away to the right; stacked above it, it folds up into its tabs. */}
          <span className="sp-hide-beside" aria-hidden="true">⇥</span><span className="sp-hide-stacked" aria-hidden="true">⤒</span>
        </button>}
      </div>
      {open && peek}
      {TABS.map(({ key }) => (
        <div key={key} role="tabpanel" id={"tv-panel-" + key} aria-labelledby={"tv-tab-" + key} className={"sp-panel sp-panel-" + key} hidden={!shown(key)}>
          {panels[key]}
        </div>
      ))}
    </aside>
  );
});
