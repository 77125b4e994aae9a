import { useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { gatewayApi } from "../service/gatewayApi.js";
import { BLAST_TIERS, decisionTime, LADDER, LAYERS, rungValue } from "./routingLadder.js";
import { RoutingChangesCard } from "./RoutingCard.jsx";
import { useOpenSitePage } from "./UsageCards.jsx";
import "./settings.css";

function DecisionFeed() {
  const read = useRead("routing-decisions", () => gatewayApi.get("/v1/routing/decisions"));
  if (read.loading) return <p className="muted">Loading recent decisions…</p>;
  if (read.error) return <p className="error">{read.error}</p>;
  const decisions = Array.isArray(read.value?.decisions) ? read.value.decisions : [];
  if (!decisions.length) return <p className="muted">No recent routing decisions.</p>;
  return (
    <ul className="rt-feed">
      {decisions.map((d, i) => (
        <li key={i} className={"rt-decision" + (d.routed ? " is-routed" : "")}>
          <span className="mono">{decisionTime(d.at)}</span> {d.requested}{d.routed ? ` → ${d.served}` : ""}
          {d.reason && <span className="muted"> {d.reason}</span>}
          <span className={"rt-status " + String(d.status ?? "")}> {d.status}</span>
        </li>
      ))}
    </ul>
  );
}

/** The classic layout's Routing view: the effective model ladder and the recent routing decisions. */
export function RoutingView() {
  const [tab, setTab] = useState("ladder");
  const [feedOpened, setFeedOpened] = useState(false);
  const read = useRead("routing-effective", () => gatewayApi.get("/v1/routing/effective"));
  const openPage = useOpenSitePage();
  const applied = Array.isArray(read.value?.layers_applied) ? read.value.layers_applied : [];
  const tiers = Array.isArray(read.value?.tiers) ? read.value.tiers : [];
  const choose = (id) => {
    setTab(id);
    if (id === "feed") setFeedOpened(true);
  };
  return (
    <div className="settings-v2 routing-view">
      <h2>Routing</h2>
      {read.error && <p className="error">{read.error}</p>}
      <div className="row settings-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab === "ladder"} onClick={() => choose("ladder")}>Effective ladder</button>
        <button type="button" role="tab" aria-selected={tab === "feed"} onClick={() => choose("feed")}>Decision feed</button>
      </div>
      {tab === "ladder" && (
        <div role="tabpanel" className="rt-ladder">
          <p className="muted small">
            resolved through:{" "}
            {LAYERS.map((layer) => <span key={layer} className={"chip rt-layer" + (applied.includes(layer) ? " is-on" : "")}>{layer}</span>)}
          </p>
          {read.loading ? <p className="muted">Loading effective routing…</p> : (
            <ol className="rt-rungs">
              {tiers.map((t) => (
                <li key={t.key} className={"rt-rung" + (BLAST_TIERS.includes(t.key) ? " is-blast" : "")}>
                  <span className="rt-label">{LADDER[t.key]?.[0] ?? t.key}</span>{" "}
                  <span className="mono">{rungValue(t.key, t.value)}</span>{" "}
                  <span className={"chip " + String(t.source ?? "")}>{t.source}</span>
                  {LADDER[t.key] && <p className="muted small">{LADDER[t.key][1]}</p>}
                </li>
              ))}
            </ol>
          )}
          <p className="muted small">Blast-radius coding tiers are highlighted. Pin a model per-task on the Tasks board for a one-off override.</p>
          <Tooltip text="Change org routing rules on the web dashboard">
            <button type="button" onClick={() => openPage("/routing")}>Edit routing on dashboard →</button>
          </Tooltip>
          <RoutingChangesCard />
        </div>
      )}
      {tab === "feed" && feedOpened && <div role="tabpanel"><DecisionFeed /></div>}
    </div>
  );
}
