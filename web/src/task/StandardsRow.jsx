// The organisation's standards the agent works under, as one row of chips.
import { Tooltip } from "../primitives/Tooltip.jsx";

const UNSIGNED = "policy unsigned — org standards not applied";

/** The chips of a standards record: signed items with the required ones first, or one unsigned chip. */
export function standardsChips(standards) {
  if (!standards) return [];
  if (!standards.signed) {
    const label = standards.status || UNSIGNED;
    return [{ key: "unsigned", label, tip: standards.reason || label, unsigned: true }];
  }
  const items = standards.items ?? [];
  const hard = items.filter((i) => i.enforcement === "hard");
  const soft = items.filter((i) => i.enforcement !== "hard");
  return [
    ...hard.map((i) => ({ key: i.id, label: i.title, tip: "Required (set by your org)", locked: true })),
    ...soft.map((i) => ({ key: i.id, label: i.title, tip: "Guidance" })),
  ];
}

export function StandardsRow({ standards }) {
  const chips = standardsChips(standards);
  if (chips.length === 0) return null;
  return (
    <div className="standards-row row" role="group" aria-label="Standards">
      <span className="standards-label muted">Standards</span>
      {chips.map((c) => (
        <Tooltip key={c.key} text={c.tip}>
          <span className={"pill standard" + (c.locked ? " required" : "") + (c.unsigned ? " unsigned" : "")} tabIndex={0}>
            {c.locked && <span aria-hidden="true">🔒 </span>}
            {c.label}
            {c.locked && " · Required"}
          </span>
        </Tooltip>
      ))}
    </div>
  );
}
