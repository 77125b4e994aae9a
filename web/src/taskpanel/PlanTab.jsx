// The Plan tab: the build plan with its phases and items, the parallel lanes, the spec the agent
// writes, its to-dos, the decisions answered, the hand-off and the request itself.
import { memo, useEffect, useMemo, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { previewApi } from "../preview/previewApi.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { renderAgentMarkdown } from "../render/markdown.js";
import { useLinkRouting } from "../render/useLinkRouting.js";
import { progressLabel } from "../task/PhaseBar.jsx";
import { activityLine } from "../tasks/work.js";
import { HandoffPanel } from "./HandoffPanel.jsx";
import { LanesSection } from "./LanesSection.jsx";
import { SpecCheckPanel } from "./SpecCheckPanel.jsx";
import { SessionDecisions } from "../reviews/ReviewDecisions.jsx";

const ITEM_MARKS = { done: "✓", claimed: "◇", blocked: "⊘", descoped: "✗", in_progress: "◐" };
const CHIPS = {
  confirmed: ["confirmed pass", "Vemra ran the tests and booted the app itself on this code"],
  claimed: ["claimed, unverified", "Marked done, but no passing run proves it yet"],
  stale: ["stale, re-verify", "Proved on an older version of the code; still counted, re-verified when the tests pass again"],
  blocked: ["not verified", "The agent could not prove this item here"],
};

function itemChip(item) {
  if (item.stale) return "stale";
  if (item.state === "done" && item.confirmed) return "confirmed";
  if (item.state === "claimed") return "claimed";
  if (item.state === "blocked") return "blocked";
  return null;
}

function Bar({ done, total }) {
  const pct = total > 0 ? Math.round((done / total) * 100) : 0;
  return <span className="mini-track" aria-hidden="true"><span className="mini-fill" style={{ width: pct + "%", display: "block" }} /></span>;
}

function PlanItem({ item }) {
  const [open, setOpen] = useState(false);
  const chip = itemChip(item);
  const details = [
    ["Spec Phase", item.phase], ["Quality Gate", item.gate], ["Milestone", item.milestone], ["Parallel Lane", item.lane], ["Details", item.reason],
  ].filter(([, v]) => v);
  return (
    <li className={"plan-item is-" + item.state}>
      <button type="button" className="plan-item-row" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="plan-item-mark" aria-hidden="true">{ITEM_MARKS[item.state] ?? ""}</span>
        <span className="plan-item-id mono">{item.id}</span>
        <span className={"plan-item-title" + (item.state === "descoped" ? " struck" : "")}>{item.title}</span>
        {item.gate && <span className="pill plan-gate">{item.gate}</span>}
        {chip && (
          <Tooltip text={CHIPS[chip][1]}>
            <span className={"pill plan-chip is-" + chip} tabIndex={0}>{CHIPS[chip][0]}</span>
          </Tooltip>
        )}
        {(item.state === "descoped" || item.state === "blocked") && item.reason && <span className="muted plan-reason">— {item.reason}</span>}
      </button>
      {open && (
        <dl className="plan-item-details">
          {details.map(([k, v]) => <div key={k}><dt>{k}:</dt> <dd>{v}</dd></div>)}
        </dl>
      )}
    </li>
  );
}

function BuildPlan({ progress }) {
  return (
    <section className="plan-section plan-build" aria-label="Build plan">
      <h3 className="plan-head">Build plan <span className="muted plan-label">{progressLabel(progress)}</span></h3>
      {progress.unreadable && (
        <p className="error plan-unreadable">
          {progress.unreadable.message}: <Tooltip text="the raw plan file"><span className="mono" tabIndex={0}>{progress.unreadable.file}</span></Tooltip>
        </p>
      )}
      {progress.milestones?.length > 0 && (
        <ul className="plan-milestones">
          {progress.milestones.map((m) => (
            <li key={m.id} className={"plan-milestone is-" + m.state}>
              <span>{m.title}</span> <span className="muted">{m.done}/{m.total}</span> <Bar done={m.done} total={m.total} />
            </li>
          ))}
        </ul>
      )}
      {progress.grew > 0 && <p className="muted plan-grew">Plan grew +{progress.grew} since it was first written.</p>}
      <div className="plan-rail">
        {progress.phases.filter((p) => progress.items.some((i) => i.phase === p.id)).map((phase) => (
          <div key={phase.id} className={"plan-phase is-" + phase.state}>
            <p className="plan-phase-head"><span>{phase.title}</span> <span className="muted">{phase.done}/{phase.total}</span></p>
            <ul className="plan-items">
              {progress.items.filter((i) => i.phase === phase.id).map((i) => <PlanItem key={i.id} item={i} />)}
            </ul>
          </div>
        ))}
      </div>
    </section>
  );
}

/** The text of a spec file in the workspace; null until it arrives, "" when it cannot be read. */
function useSpecFile(workspace, spec) {
  const key = spec && !spec.writing && [workspace, spec.path, spec.toolId ?? ""];
  return useRead(key, () => previewApi.readArtifactText(workspace, spec.path)).value;
}

function SpecSection({ workspace, specs }) {
  const [picked, setPicked] = useState(0);
  const at = Math.min(picked, Math.max(0, specs.length - 1));
  const spec = specs[at];
  const fromDisk = useSpecFile(workspace, spec);
  const text = spec ? (spec.writing ? spec.text : fromDisk ?? spec.text ?? "") : "";
  const html = useMemo(() => (text ? renderAgentMarkdown(text) : ""), [text]);
  const onClick = useLinkRouting(undefined, spec?.path ?? "");
  if (!spec) {
    return <p className="muted plan-spec-empty">When the agent writes a spec or plan (SPEC.md, docs/plan.md…), it renders here line by line as it's written.</p>;
  }
  return (
    <section className="plan-section plan-spec" aria-label="Spec">
      {specs.length > 1 && (
        <div className="row plan-spec-chips">
          {specs.map((s, i) => (
            <button key={s.path} type="button" className={"pill" + (i === at ? " on" : "")} aria-pressed={i === at} onClick={() => setPicked(i)}>{s.path.split("/").pop()}</button>
          ))}
        </div>
      )}
      <h3 className="plan-head">Spec <span className="muted mono">{spec.path}{spec.writing ? " · writing…" : ""}</span></h3>
      <div className="md" dir="auto" onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />
    </section>
  );
}

function Todos({ todos, source }) {
  const done = todos.filter((t) => t.status === "done").length;
  return (
    <section className="plan-section plan-todos" aria-label="Todos">
      <h3 className="plan-head">Todos <span className="muted">{done}/{todos.length}{source === "spec" ? " · from the spec" : ""}</span> <Bar done={done} total={todos.length} /></h3>
      {todos.length === 0 ? (
        <p className="muted">The agent's checklist shows here once it plans the work — each item ticks off as it's done.</p>
      ) : (
        <ul className="plan-todo-list">
          {todos.map((t, i) => <li key={i} className={"plan-todo is-" + t.status}><span aria-hidden="true">{t.status === "done" ? "✓" : "·"}</span> {t.content}</li>)}
        </ul>
      )}
    </section>
  );
}

function Decisions({ items }) {
  const answered = items.filter((i) => i.kind === "decision");
  if (!answered.length) return null;
  return (
    <section className="plan-section plan-decisions" aria-label="Decisions">
      <h3 className="plan-head">Decisions</h3>
      <div className="row plan-decision-chips">
        {answered.map((d, i) => (
          <Tooltip key={i} text={d.assumed ? "assumed by the agent" : "your answer"}>
            <span className="pill plan-decision" tabIndex={0}>{d.header} {d.picked}{d.assumed ? " · assumed" : ""}</span>
          </Tooltip>
        ))}
      </div>
    </section>
  );
}

export const PlanTab = memo(function PlanTab({ task, running, active, onAsk }) {
  const work = task.chat?.work ?? {};
  const progress = work.progress;
  const hasPlan = progress && progress.total > 0;
  const todos = Array.isArray(work.todos) ? work.todos : [];
  return (
    <div className="tab-plan">
      {hasPlan && <BuildPlan progress={progress} />}
      <LanesSection task={task} active={active} />
      <SpecSection workspace={task.workspace} specs={Array.isArray(work.specs) ? work.specs : []} />
      <SpecCheckPanel cwd={task.workspace} specs={Array.isArray(work.specs) ? work.specs : []} active={active} />
      {running && !hasPlan && (
        <p className="plan-running muted">
          {todos.length ? "Running — no formal plan for this task: the agent’s live checklist is below" : "Running — no plan for this task: the agent writes one for work with 3+ steps"}
          {!task.chat?.idle && <span className="plan-activity"> · {activityLine(task.chat).label}</span>}
        </p>
      )}
      {!(running && !hasPlan && !todos.length) && <Todos todos={todos} source={work.todoSource} />}
      <Decisions items={task.chat?.items ?? []} />
      <SessionDecisions cwd={task.workspace || task.cwd} session={task.session || task.chat?.session || null} active={active} />
      <HandoffPanel workspace={task.workspace} session={task.session || task.chat?.session || null} onAsk={onAsk} />
      <section className="plan-section plan-request" aria-label="Request">
        <h3 className="plan-head">Request</h3>
        <p className="plan-prompt">{task.prompt}</p>
      </section>
    </div>
  );
});
