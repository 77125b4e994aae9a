// Counts of tasks, errors, tokens and cost over a chosen time window.
import { useCallback, useState } from "react";
import { useTaskList } from "../tasks/EngineProvider.jsx";
import { periodCostText, periodMetrics, PERIODS, periodWindow, tokenText } from "./period.js";

// Mission Control has no source of per-call usage records yet: the token, cost and model parts
// stay empty.
const NO_USAGE = Object.freeze([]);
const sameNumbers = (a, b) => JSON.stringify(a) === JSON.stringify(b);

function MetricCard({ title, value, sub }) {
  return (
    <div className="mc-metric-card">
      <p className="mc-metric-title">{title}</p>
      <p className="mc-metric-value">{value}</p>
      <p className="mc-metric-sub muted">{sub}</p>
    </div>
  );
}

export function PeriodSummary({ usage = NO_USAGE }) {
  const [period, setPeriod] = useState("24h");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const select = useCallback((tasks) => periodMetrics(tasks, usage, periodWindow(period, { from, to })), [usage, period, from, to]);
  const m = useTaskList(select, sameNumbers);
  const projects = m.projects.length || 1;
  return (
    <section className="mc-period" aria-label="Period Summary">
      <div className="mc-period-bar">
        <span>Time window:</span>
        {PERIODS.map(([id, label]) => (
          <button type="button" key={id} className={"mini" + (period === id ? " active" : "")} aria-pressed={period === id} onClick={() => setPeriod(id)}>{label}</button>
        ))}
        {period === "custom" && (
          <span className="mc-period-custom">
            <input type="datetime-local" aria-label="From" value={from} onChange={(e) => setFrom(e.target.value)} />
            <span> to </span>
            <input type="datetime-local" aria-label="To" value={to} onChange={(e) => setTo(e.target.value)} />
          </span>
        )}
      </div>
      <div className="mc-metrics">
        <MetricCard title="Tasks" value={m.totalTasks} sub={`${m.completedTasks} done · ${m.erroredTasks} errored · ${m.inFlightTasks} in-flight`} />
        <MetricCard title="Error Rate" value={`${Math.round(m.errorRate * 100)}%`} sub="of tasks in period" />
        <MetricCard title="Token Spend" value={tokenText(m.totalTokens)} sub={`${tokenText(m.promptTokens)} prompt / ${tokenText(m.completionTokens)} completion`} />
        <MetricCard title="Estimated Cost" value={periodCostText(m.costUsd)} sub={`across ${projects} project(s)`} />
      </div>
      <h3 className="mc-models-head">Model Distribution</h3>
      {m.models.length ? (
        <div className="mc-model-grid">
          {m.models.map((model) => (
            <div key={model.model} className="mc-model-row">
              <span className="mc-model-name">{model.model}</span>
              <span>{model.calls} call{model.calls === 1 ? "" : "s"}</span>
              <span>{tokenText(model.tokens)} tokens</span>
            </div>
          ))}
        </div>
      ) : (
        <p className="muted">No model usage recorded in this time window.</p>
      )}
    </section>
  );
}
