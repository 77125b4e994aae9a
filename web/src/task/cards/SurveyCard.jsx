import { useState } from "react";
import { Tooltip } from "../../primitives/Tooltip.jsx";
import { plural } from "./plural.js";
import { areaCells, pickAreas, surveyNotes, unopenedLine } from "./surveyCoverage.js";
import "./cards.css";

const FOLDED_AREAS = 3;
const ABOUT =
  "After a turn, Vemra compares the files the agent opened or found in a search with the project's tessik map, area by area. A gap is an area the task touches that the agent never opened. Advisory: it blocks nothing.";

const count = (value) => (Array.isArray(value) ? value.length : Number.isFinite(value) ? value : 0);
const classToken = (text) => String(text ?? "").toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "");

function AreaRow({ area }) {
  const files = area.files ?? [];
  const unopened = unopenedLine(files);
  return (
    <li className={"sv-area " + classToken(area.status)}>
      <span className="sv-bar" aria-hidden="true">{areaCells(files).join("")}</span>{" "}
      <span className="sv-name">{area.name}</span>{" "}
      <span className="muted">{plural(files.length, "file")} · {area.status}</span>
      {unopened && <span className="muted sv-unopened"> · {unopened}</span>}
    </li>
  );
}

/** What the agent read of the project compared with the project map: advisory, blocks nothing. */
export function SurveyCard({ survey }) {
  const [all, setAll] = useState(false);
  const report = survey?.report ?? {};
  const info = survey?.info ?? {};
  const areas = report.areas ?? [];
  const gaps = areas.filter((a) => a.status === "gap").length;
  const shown = all ? areas : pickAreas(areas, FOLDED_AREAS);
  const notes = surveyNotes(report, info);
  const percent = Math.round((Number(report.coverage) || 0) * 100);
  const map = `tessik ${info.project ?? ""} (${plural(count(info.symbols), "symbol")}${info.branch ? ", ⎇ " + info.branch : ""})`;
  return (
    <section className={"survey-card " + classToken(report.verdict)} aria-label="Survey coverage">
      <p className="sv-title">
        Survey coverage: what the agent read vs. the project map (advisory){" "}
        <Tooltip text={ABOUT} focusable><span className="sv-about" role="img" aria-label="About survey coverage">ⓘ</span></Tooltip>
      </p>
      <p className="sv-headline">
        {report.verdict} · {percent}% of relevant code read{gaps > 0 && " · " + plural(gaps, "gap")}
      </p>
      <p className="muted sv-legend">■ read · ▒ search hit · □ not visited</p>
      <ul className="sv-areas">{shown.map((area, i) => <AreaRow key={area.name ?? i} area={area} />)}</ul>
      {areas.length > FOLDED_AREAS && (
        <button type="button" className="linkbtn" onClick={() => setAll(!all)}>{all ? "Show fewer" : `Show all ${areas.length} areas`}</button>
      )}
      {notes.map((note, i) => <p key={i} className="sv-note">! {note}</p>)}
      <p className="muted sv-source">
        from {plural(count(report.reads), "read")}, {plural(count(report.searches), "search hit")} in this session · {map}
      </p>
      <p className="muted sv-advisory">
        advisory only — nothing is blocked {report.wouldBlock ? "(a P3 gate would ask for more reading)" : "(a P3 gate would pass)"}
      </p>
    </section>
  );
}
