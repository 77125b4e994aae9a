// The chip that sums up a task's checks and quality ledger; it opens the task's Checks tab when it can.
import { Tooltip } from "../primitives/Tooltip.jsx";

/** `chip`: `label`, `tone` (ok, bad or muted) and `title`; `onOpen` opens the checks, when given. */
export function QualityChip({ chip, onOpen }) {
  if (!onOpen) {
    return <Tooltip text={chip.title}><span className={`q-badge is-${chip.tone}`} tabIndex={0}>{chip.label}</span></Tooltip>;
  }
  return (
    <Tooltip text={`${chip.title} — open Checks`}>
      <button type="button" className={`q-badge is-${chip.tone} is-link`} onClick={onOpen}>{chip.label}</button>
    </Tooltip>
  );
}
