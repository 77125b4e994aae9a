// What works beside the task in view: the run cards above the composer, the background indicator
// and its panel, which lists the agent tasks, the active runs with their lanes and the preview
// servers, each with its controls.
import { memo, useId, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useAction } from "../bridge/useAction.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { runningPreviewServers } from "../preview/servers.js";
import { useNavigation, usePrefs } from "../shell/OstleyContext.jsx";
import { taskAttention } from "../tasks/attention.js";
import { useEngine, useTaskList } from "../tasks/EngineProvider.jsx";
import { ConfirmDialog } from "../ui/ConfirmDialog.jsx";
import { Dialog } from "../ui/Dialog.jsx";
import { flowsApi } from "./flowsApi.js";
import {
  backgroundItems, canPauseLane, canResumeLane, canStopLane, formatCost, formatDuration, formatTokens, hasBudget, indicatorLabel,
  isActiveRun, isControllableRun, isHeldRun, laneBudgetText, laneQuestions, laneStateText, laneStopText, runBadges,
  runDetailsLine, runName, runStatusText, runStopText, shownLanes, spendText, stopsLaneByMail, unfinishedLanes, usageTokens,
  useParallelRuns,
} from "./parallelRuns.js";
import { LaneCells, RaiseBudget, RunCards } from "./RunCards.jsx";
import "./flows.css";

const INBOX_MS = 4000;
const KIND_WORDS = { agent: "Agent", run: "Run", server: "Shell" };
const MAIL_KINDS = [
  { value: "steer", label: "Steer", hint: "New direction for the work" },
  { value: "context", label: "Add context", hint: "Background information" },
  { value: "stop", label: "Stop", hint: "Stop at its next step" },
];
const TEXT_LIMIT = 2000;

// The live tasks as the background list needs them: a task's line changes none of these fields,
// so a streaming agent does not draw the list again.
const selectAgents = (tasks) => tasks.map((task) => ({ id: task.id, prompt: task.prompt, shell: Boolean(task.shell), kind: taskAttention(task).kind }));

const useServers = () => useSyncExternalStore(runningPreviewServers.subscribe, runningPreviewServers.list);

/** The result line of an action: what it said, or why it failed. */
function ResultLine({ action, className = "par-result" }) {
  if (action.error) return <p className={className + " is-failure"} role="alert">{action.error}</p>;
  if (typeof action.result === "string" && action.result) return <p className={className} role="status">{action.result}</p>;
  return null;
}

function MessageForm({ cwd, snapshot }) {
  const [to, setTo] = useState("all");
  const [kind, setKind] = useState("steer");
  const [text, setText] = useState("");
  const send = useAction(async (mail) => {
    const said = await flowsApi.send(cwd, mail);
    setText("");
    return said;
  });
  const group = useId();
  const open = unfinishedLanes(snapshot);
  // A lane that finishes while it is chosen hands the choice back to all lanes.
  const recipient = to === "all" || open.some((l) => l.lane_id === to) ? to : "all";
  const ready = !send.busy && (kind === "stop" || text.trim() !== "");
  const submit = (event) => {
    event.preventDefault();
    if (!ready) return;
    send.run({ runId: snapshot.run_id, to: recipient, kind, text: text.trim() });
  };
  return (
    <form className="par-mail" aria-label={`Message ${runName(snapshot)}`} onSubmit={submit}>
      <label className="par-mail-to">
        To{" "}
        <select value={recipient} onChange={(e) => setTo(e.target.value)}>
          <option value="all">All lanes</option>
          {open.map((l) => <option key={l.lane_id} value={l.lane_id}>{l.label}</option>)}
        </select>
      </label>
      <div className="par-mail-kinds" role="radiogroup" aria-label="Kind">
        {MAIL_KINDS.map((k) => (
          <label key={k.value} className="par-mail-kind">
            <input type="radio" name={group} value={k.value} checked={kind === k.value} onChange={() => setKind(k.value)} /> {k.label}
            <span className="muted small"> {k.hint}</span>
          </label>
        ))}
      </div>
      <textarea rows={2} maxLength={TEXT_LIMIT} value={text} onChange={(e) => setText(e.target.value)}
        placeholder={kind === "stop" ? "Why (optional)" : "What should it know?"} aria-label="Message" />
      <button type="submit" className="mini primary" disabled={!ready}>{send.busy ? "Sending…" : "Send"}</button>
      <ResultLine action={send} />
    </form>
  );
}

function Question({ cwd, snapshot, question }) {
  const [text, setText] = useState("");
  const send = useAction(async () => {
    const said = await flowsApi.send(cwd, { runId: snapshot.run_id, to: question.lane.lane_id, kind: "answer", text: text.trim(), replyTo: question.id });
    setText("");
    return said;
  });
  const ready = !send.busy && text.trim() !== "";
  return (
    <form className="par-question" onSubmit={(e) => { e.preventDefault(); if (ready) send.run(); }}>
      <p>{question.lane.label} asks: {question.text}</p>
      <textarea rows={2} maxLength={TEXT_LIMIT} value={text} onChange={(e) => setText(e.target.value)} placeholder="Your answer"
        aria-label={`Answer ${question.lane.label}`} />
      <button type="submit" className="mini primary" disabled={!ready}>{send.busy ? "Sending…" : "Answer"}</button>
      <ResultLine action={send} />
    </form>
  );
}

/** The open questions of a run's lanes, read while any lane waits for the user. */
function LaneQuestions({ cwd, snapshot }) {
  const waiting = snapshot.lanes.filter((l) => l.state === "needs_you").map((l) => l.lane_id).sort().join(" ");
  // A new set of waiting lanes is a new key: the reading starts again at once.
  const read = useRead(waiting && ["inbox", cwd, snapshot.run_id, waiting], () => flowsApi.inbox(cwd, snapshot.run_id), { every: INBOX_MS, keep: true });
  if (!waiting || !read.value) return null;
  const questions = laneQuestions(read.value, snapshot);
  if (!questions.length) return null;
  return (
    <div className="par-questions">
      {questions.map((q) => <Question key={q.id} cwd={cwd} snapshot={snapshot} question={q} />)}
    </div>
  );
}

function Phase({ item, snapshot, phase, lanes, onLaneResult, askStop }) {
  const [open, setOpen] = useState(false);
  const cwd = item.cwd;
  const withBudget = lanes.some((l) => hasBudget(l.budget));
  const withPause = isControllableRun(snapshot);
  const withStop = snapshot.caps.can_stop_lane === true;
  const pause = (l) => onLaneResult(() => flowsApi.pause(cwd, snapshot.run_id, l.lane_id).then(() => "Pause sent: the agent parks that lane; the other lanes carry on."));
  const resume = (l) => onLaneResult(() => flowsApi.resumeLane(cwd, snapshot.run_id, l.lane_id).then(() => "Resume sent: the agent picks that lane up again."));
  return (
    <div className="par-phase">
      <button type="button" className="par-phase-toggle linkbtn" aria-expanded={open} onClick={() => setOpen(!open)}>
        {phase.title} {phase.done ?? 0}/{phase.total ?? 0}
      </button>
      {open && (lanes.length === 0 ? <p className="muted">No agents in this phase.</p> : (
        <>
          <LaneCells snapshot={snapshot} lanes={lanes} />
          <table className="par-table">
            <thead>
              <tr>
                <th>Agent</th><th>State</th><th>Tokens</th><th>Cost</th><th>Time</th>
                {withBudget && <th>Budget</th>}{withPause && <th>Pause</th>}{withStop && <th>Stop</th>}
              </tr>
            </thead>
            <tbody>
              {lanes.map((l) => (
                <tr key={l.lane_id}>
                  <td data-label="Agent">{l.label}{l.transcript_ref && <> <code>{l.transcript_ref}</code></>}</td>
                  <td data-label="State">{laneStateText(l)}</td>
                  <td data-label="Tokens"><span title={spendText(l)}>{formatTokens(usageTokens(l.usage))}</span></td>
                  <td data-label="Cost">{formatCost(l.usage?.cost_micros)}</td>
                  <td data-label="Time">{formatDuration(l.usage?.elapsed_ms)}</td>
                  {withBudget && <td data-label="Budget">{laneBudgetText(l) || "—"} <RaiseBudget cwd={cwd} snapshot={snapshot} lane={l} /></td>}
                  {withPause && (
                    <td data-label="Pause">
                      {canPauseLane(snapshot, l) && (
                        <Tooltip text={`Pause ${l.label}`}>
                          <button type="button" className="mini" aria-label={`Pause ${l.label}`} onClick={() => pause(l)}>Pause</button>
                        </Tooltip>
                      )}
                      {canResumeLane(snapshot, l) && <button type="button" className="mini" aria-label={`Resume ${l.label}`} onClick={() => resume(l)}>Resume</button>}
                    </td>
                  )}
                  {withStop && (
                    <td data-label="Stop">
                      {canStopLane(snapshot, l) && <button type="button" className="mini danger" aria-label={`Stop ${l.label}`} onClick={(e) => askStop(e, l)}>Stop</button>}
                    </td>
                  )}
                </tr>
              ))}
            </tbody>
          </table>
        </>
      ))}
    </div>
  );
}

function RunDetails({ item, onLaneResult, askStop }) {
  const s = item.run;
  const lanes = shownLanes(s);
  return (
    <div className="par-body">
      <p>{runDetailsLine(s)}</p>
      {s.description && <p className="muted">{s.description}</p>}
      {s.caps.can_stop_lane !== true && s.caps.denied_reason && isActiveRun(s) && <p className="par-why">{s.caps.denied_reason}</p>}
      <div className="par-phases">
        {s.phases.map((p) => (
          <Phase key={p.phase_id} item={item} snapshot={s} phase={p} lanes={lanes.filter((l) => l.phase_id === p.phase_id)}
            onLaneResult={onLaneResult} askStop={askStop} />
        ))}
      </div>
    </div>
  );
}

function itemStatus(item) {
  if (item.kind === "run") return { cls: item.run.run.state, text: runStatusText(item.run) };
  if (item.detail.endsWith("waiting for you")) return { cls: "needs_you", text: "Needs you" };
  return { cls: "running", text: "Running" };
}

function openWord(item) {
  if (item.open?.flow) return "Open flow board";
  return item.kind === "server" ? "Open preview" : "View transcript";
}

function ItemCard({ item, onOpen, onStop }) {
  const { prefs } = usePrefs();
  const [mail, setMail] = useState(false);
  const [details, setDetails] = useState(false);
  const [confirm, setConfirm] = useState(null);
  const laneAction = useAction();
  const status = itemStatus(item);
  const s = item.run;
  const cwd = item.cwd;
  const active = s && isActiveRun(s);
  const stopLane = (l) => laneAction.run(async () => {
    if (stopsLaneByMail(s)) return flowsApi.send(cwd, { runId: s.run_id, to: l.lane_id, kind: "stop", text: "Stopped from Ostley" });
    await flowsApi.stop(cwd, s.run_id, l.lane_id);
    return "Stop sent: the agent that owns the run stops that lane; the other lanes carry on.";
  });
  const ask = (event, what) => setConfirm({ ...what, from: event.currentTarget });
  const confirmed = () => {
    const what = confirm;
    setConfirm(null);
    if (what.lane) stopLane(what.lane);
    else onStop(item);
  };
  // A click need not focus the button it pressed: the focus goes back to the Stop that asked, once
  // the dialog has gone.
  const cancel = () => {
    const from = confirm?.from;
    setConfirm(null);
    setTimeout(() => from?.isConnected && from.focus(), 0);
  };
  const stopButton = () => {
    if (item.kind === "run" && item.stop.ok) {
      return <button type="button" className="mini danger" aria-label={`Stop ${item.title}`} onClick={(e) => ask(e, { run: true })}>Stop</button>;
    }
    if (item.stop.ok) return <button type="button" className="mini danger" onClick={() => onStop(item)}>Stop</button>;
    return (
      <>
        <Tooltip text={item.stop.why}><button type="button" className="mini" disabled>Stop</button></Tooltip>
        <span className="par-why">{item.stop.why}</span>
      </>
    );
  };
  return (
    <div className="par-item" role="group" aria-label={`${KIND_WORDS[item.kind]}: ${item.title}`}>
      <div className="par-item-head">
        <span className={"par-dot is-" + status.cls} aria-hidden="true" />
        <span className={"par-status is-" + status.cls}>{status.text}</span>
        <span className="par-kind muted">{KIND_WORDS[item.kind]}</span>
        <span className="par-title">{item.title}</span>
        {s && runBadges(s).map((b) => <span key={b.key} className={"par-badge is-" + b.key}>{b.text}</span>)}
      </div>
      <p className="par-detail muted">{item.detail}</p>
      {item.open?.file && <code className="par-file">{item.open.file}</code>}
      {s && <LaneCells snapshot={s} />}
      <div className="par-actions">
        {active && <button type="button" className="mini" aria-expanded={mail} onClick={() => setMail(!mail)}>Message</button>}
        {item.open && <button type="button" className="mini" onClick={() => onOpen(item.open)}>{openWord(item)}</button>}
        {s && isHeldRun(s) && (
          <button type="button" className="mini" onClick={() => flowsApi.resumeHeld(cwd, s.run_id, prefs?.flowUnattended !== false).catch(() => {})}>Resume run</button>
        )}
        {s && !isHeldRun(s) && isControllableRun(s) && (
          <button type="button" className="mini" onClick={() => flowsApi.pause(cwd, s.run_id).catch(() => {})}>Pause run</button>
        )}
        {stopButton()}
      </div>
      {active && <LaneQuestions cwd={cwd} snapshot={s} />}
      {active && mail && <MessageForm cwd={cwd} snapshot={s} />}
      {s && (
        <button type="button" className="linkbtn par-details-toggle" aria-expanded={details} onClick={() => setDetails(!details)}>
          {details ? "Hide details" : "Show details"}
        </button>
      )}
      {s && details && <RunDetails item={item} onLaneResult={(work) => laneAction.run(work)} askStop={(event, l) => ask(event, { lane: l })} />}
      <ResultLine action={laneAction} />
      {confirm && (
        <ConfirmDialog className="par-confirm" cancelLabel="Keep running" confirmLabel={confirm.lane ? "Stop lane" : "Stop run"}
          title={confirm.lane ? laneStopText(s, confirm.lane) : runStopText(s, Boolean(item.stop.taskId))}
          onCancel={cancel} onConfirm={confirmed} />
      )}
    </div>
  );
}

function BackgroundPanel({ items, onClose, onOpen, onStop }) {
  const heading = useId();
  const servers = items.filter((i) => i.kind === "server");
  const others = items.filter((i) => i.kind !== "server");
  return (
    <Dialog className="par-panel" labelledBy={heading} onClose={onClose} closeOnBackdrop initialFocus={(box) => box.querySelector(".par-panel-close")}>
      <div className="par-panel-head">
        <h2 id={heading}>Background tasks</h2>
        <button type="button" className="par-panel-close" onClick={onClose}>Close</button>
      </div>
      <div className="par-panel-body">
        {items.length === 0 && <p className="muted">Nothing is running in the background.</p>}
        {others.length > 0 && (
          <section className="par-group">
            {servers.length > 0 && <h3>Agent Tasks ({others.length})</h3>}
            {others.map((i) => <ItemCard key={i.kind + ":" + i.key} item={i} onOpen={onOpen} onStop={onStop} />)}
          </section>
        )}
        {servers.length > 0 && (
          <section className="par-group">
            <h3>Running Servers ({servers.length})</h3>
            <p className="muted small">Preview servers run outside tasks so you can test changes.</p>
            {servers.map((i) => <ItemCard key={i.kind + ":" + i.key} item={i} onOpen={onOpen} onStop={onStop} />)}
          </section>
        )}
      </div>
    </Dialog>
  );
}

function BackgroundIndicator({ items, onOpen, button }) {
  const label = indicatorLabel(items);
  const idle = !items.some((i) => i.state === "working");
  return (
    <>
      {label && (
        <Tooltip text="Show background tasks">
          <button type="button" ref={button} className={"par-indicator" + (idle ? " idle" : "")} onClick={onOpen}>
            <span className="par-indicator-dot" aria-hidden="true" />
            <span className="par-indicator-label">{label}</span>
          </button>
        </Tooltip>
      )}
      <span className="sr-only" aria-live="polite">{label}</span>
    </>
  );
}

/**
 * The run cards and the background indicator with its panel, for a folder and (on a task's page)
 * the task in view.
 */
export function useBackgroundWork(cwd, taskId = null) {
  const engine = useEngine();
  const { go } = useNavigation();
  const runs = useParallelRuns(cwd);
  const agents = useTaskList(selectAgents);
  const servers = useServers();
  const [panel, setPanel] = useState(false);
  const button = useRef(null);
  const items = useMemo(
    () => backgroundItems({ agents: agents.map((a) => ({ task: a, kind: a.kind })), runs, servers }),
    [agents, runs, servers],
  );
  const close = () => {
    setPanel(false);
    button.current?.focus();
  };
  const open = (target) => {
    setPanel(false);
    if (target.flow) go({ name: "flow", path: target.flow.path, id: target.flow.id });
    else go(target.tab ? { name: "task", id: target.task, tab: target.tab } : { name: "task", id: target.task });
  };
  const stop = (item) => {
    if (item.kind === "server") {
      flowsApi.stopServer(item.key).then(() => runningPreviewServers.remove(item.key), () => {});
    } else if (item.stop.taskId) {
      Promise.resolve(engine.cancel(item.stop.taskId)).catch(() => {});
    } else {
      flowsApi.stop(item.cwd, item.key).catch(() => {});
    }
  };
  return {
    cards: <RunCards runs={runs} taskId={taskId} onDetails={() => setPanel(true)} />,
    indicator: (
      <>
        <BackgroundIndicator items={items} onOpen={() => setPanel(true)} button={button} />
        {panel && <BackgroundPanel items={items} onClose={close} onOpen={open} onStop={stop} />}
      </>
    ),
  };
}

/** The run cards and the background indicator, laid out above a composer. */
export const BackgroundWork = memo(function BackgroundWork({ cwd, taskId = null }) {
  const { cards, indicator } = useBackgroundWork(cwd, taskId);
  return (
    <div className="par-work">
      {cards}
      {indicator}
    </div>
  );
});
