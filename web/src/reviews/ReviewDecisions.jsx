// The framework decisions of a flow or a task session: the execution plan, the review decision
// list with an expandable detail and links per entry, the ledger records behind their evidence and
// the screens' evidence thumbnails.
import { memo, useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { useAccount } from "../account/AccountContext.jsx";
import { isAdminRole } from "../account/accountSummary.js";
import {
  acceptedReview, codeWords, decisionLines, consequence, entryLine, entryLinks, executionPlan, factsLine, ledgerExplanations, resolveTarget,
  thumbnailGroups, thumbnailMap, visibleEntries,
} from "./reviewDecisions.js";
import { reviewsApi } from "./reviewsApi.js";
import "./reviews.css";

const NO_LEDGER = { ledger: [], repoUrl: null };

export function useAdminViewer() {
  const account = useAccount();
  return isAdminRole(account?.info?.role);
}

export function ExecutionPlan({ entries, admin }) {
  const plan = executionPlan(entries, admin);
  if (!plan) return null;
  return (
    <section className="tp-sec engine-plan" aria-label="Execution plan">
      <h3 className="plan-head">Execution plan</h3>
      <p className="engine-summary">{plan.summary}</p>
      {plan.lines.length > 0 && <ul className="engine-lines">{plan.lines.map((line, i) => <li key={i}>{line}</li>)}</ul>}
    </section>
  );
}

const Entry = memo(function Entry({ entry, links, thumbs, onOpen }) {
  const [open, setOpen] = useState(false);
  const uncalibrated = entry.domain === "review" && entry.subject.type === "finding" && entry.surfaced_by === "verified_uncalibrated";
  const phase = entry.phase ? `Phase ${codeWords(entry.phase)} · ` : "";
  const linkList = links.length > 0 && (
    <ul className="rv-links">
      {links.map((l, i) => (
        <li key={i} data-kind={l.kind}>
          {l.href ? <a href={l.href} onClick={(e) => {
            e.preventDefault();
            onOpen(l.href, l.label);
          }}>{l.label}</a> : <span className="rv-ref">{l.label}</span>}
        </li>
      ))}
    </ul>
  );
  return (
    <li id={"decision-" + entry.id} data-entry-id={entry.id} data-domain={entry.domain} className="rv-entry">
      <button type="button" className="rv-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="rv-line">{entryLine(entry)}</span>
        {entry.audience === "admin" && <span className="rv-tag rv-admin">admin only</span>}
        {uncalibrated && <span className="rv-tag">verified; reviewer not yet calibrated</span>}
      </button>
      {open && (
        <div className="rv-detail">
          {entry.domain === "review" && <p className="rv-consequence">{consequence(entry)}</p>}
          {entry.domain === "ui" && (
            <>
              {(entry.facts?.before || entry.facts?.after) && <p>{factsLine("Before", entry.facts?.before)}</p>}
              {(entry.facts?.before || entry.facts?.after) && <p>{factsLine("After", entry.facts?.after)}</p>}
              {entry.open_items > 0 && <p>{entry.open_items} unknown fact{entry.open_items === 1 ? "" : "s"} open (never a pass)</p>}
              {entry.subject.type === "screen" && entry.evidence_ids.length > 0 && (
                <ul className="rv-links ui-evidence" aria-label="Evidence">
                  {entry.evidence_ids.map((id) => (
                    <li key={id}>{thumbs[id] ? <img className="ui-thumb" src={thumbs[id]} alt={id} title={id} /> : id}</li>
                  ))}
                </ul>
              )}
            </>
          )}
          {(entry.domain === "review" || entry.domain === "sdlc") && linkList}
          {entry.reason_codes.length > 0 && <p>Why: {entry.reason_codes.map(codeWords).join(", ")}</p>}
          {(entry.phase || entry.confidence !== undefined) && <p className="muted">{phase}confidence {String(entry.confidence ?? "")}</p>}
        </div>
      )}
    </li>
  );
});

/** The list of review entries with the ledger records their evidence rests on. */
export function ReviewDecisionList({ entries, cwd, admin, empty }) {
  const shown = visibleEntries(entries, admin);
  const { value: facts } = useRead(cwd && ["ledger", cwd], () => reviewsApi.ledgerAndRepo(cwd), { fallback: NO_LEDGER });
  const groups = thumbnailGroups(shown);
  const { value: thumbs } = useRead(cwd && groups.length > 0 && ["thumbs", cwd, groups],
    () => Promise.all(groups.map(([run, ids]) => reviewsApi.thumbnails(cwd, run, ids).then(thumbnailMap))).then((maps) => Object.assign({}, ...maps)),
    { fallback: {} });
  const [openError, setOpenError] = useState("");
  const ledger = ledgerExplanations(facts.ledger, shown.flatMap((e) => e.evidence_ids));
  const ledgerIds = new Set(ledger.map((l) => l.id));
  const open = async (href, label) => {
    setOpenError("");
    try {
      if (href.startsWith("#")) document.getElementById(decodeURIComponent(href.slice(1)))?.scrollIntoView({ block: "center" });
      else if (href.startsWith("project-file:")) await reviewsApi.openFile(cwd, href.slice("project-file:".length));
      else if (href.startsWith("https://")) await reviewsApi.openAddress(href);
    } catch (failure) {
      const what = href.startsWith("project-file:") ? href.slice("project-file:".length) : href.startsWith("#") ? label : href;
      setOpenError(`Could not open ${what}: ${errorText(failure)}`);
    }
  };
  if (!shown.length) return <p className="muted">{empty}</p>;
  return (
    <>
      {openError && <p className="rv-error" role="alert">{openError}</p>}
      <ul className="rv-entries">
        {shown.map((e) => {
          const links = entryLinks(e).map((l) => ({ ...l, href: resolveTarget(l.target, { repoUrl: facts.repoUrl, root: cwd, ledgerIds }) }));
          return <Entry key={e.id} entry={e} links={links} thumbs={thumbs} onOpen={open} />;
        })}
      </ul>
      {ledger.length > 0 && (
        <section className="rv-ledger" aria-label="Review ledger records">
          <h4>Review ledger records</h4>
          <ul>
            {ledger.map((l) => (
              <li key={l.id} id={"ledger-" + l.id} data-ledger-id={l.id}>
                {l.lines.map((line, i) => <p key={i} className={i === 0 ? "rv-ledger-head" : ""}>{line}</p>)}
              </li>
            ))}
          </ul>
        </section>
      )}
    </>
  );
}

/** The Decisions section of a flow's board page, from the flow's decisions text. */
export function FlowDecisions({ decisionsText, path, admin }) {
  const entries = decisionLines(decisionsText);
  return (
    <section className="pp-section flow-decisions" aria-label="Decisions">
      <h2 className="pp-h2">Decisions</h2>
      <ExecutionPlan entries={entries} admin={admin} />
      <ReviewDecisionList entries={acceptedReview(entries)} cwd={path} admin={admin} empty="No review decisions recorded for this flow yet." />
    </section>
  );
}

/** The Execution plan and Review decisions sections of the Plan tab, for the task's session. */
export function SessionDecisions({ cwd, session, active = true }) {
  const admin = useAdminViewer();
  const { value } = useRead(active && cwd && ["decisions", cwd, session ?? ""], () => reviewsApi.sessionDecisions(cwd, session), { fallback: null, hold: true });
  if (!value) return null;
  const review = acceptedReview(value.entries);
  return (
    <>
      <ExecutionPlan entries={value.entries} admin={admin} />
      {review.length > 0 && (
        <section className="tp-sec review-decisions" aria-label="Review decisions">
          <h3 className="plan-head">Review decisions {value.session && <span className="muted mono">session {value.session.slice(0, 8)}</span>}</h3>
          <ReviewDecisionList entries={review} cwd={cwd} admin={admin} empty="No review decisions visible to you in this session." />
        </section>
      )}
    </>
  );
}
