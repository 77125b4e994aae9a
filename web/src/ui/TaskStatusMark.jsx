// A task's status dot and label, drawn alike on every screen from the one status table
// (tasks/statusMark.js). The colour is the dot's class, and the label carries it too, so that a
// screen that colours its words colours them the same way.
import { Tooltip } from "../primitives/Tooltip.jsx";
import { joinBeat } from "./beat.jsx";
import "./ui.css";

/**
 * @param {{mark: {tone: string, label: string, verification?: string | null}, className?: string,
 *   labelClassName?: string, compact?: boolean, tip?: boolean}} props
 *   `compact` draws the dot alone, with the label as its accessible name, for rows whose words say
 *   something else (a title); `tip` puts the label in a tooltip as well, for a label that may be cut
 */
export function TaskStatusMark({ mark, className = "", labelClassName = "", compact = false, tip = false }) {
  const tone = mark.tone;
  const verification = mark.verification || undefined;
  const classes = ["status-mark", "is-" + tone, className].filter(Boolean).join(" ");
  if (compact) {
    return <span className={"dot " + tone + (className ? " " + className : "")} onAnimationStart={joinBeat} role="img" aria-label={mark.label} data-verification={verification} />;
  }
  const label = <TaskStatusLabel mark={mark} className={labelClassName} />;
  return (
    <span className={classes}>
      <span className={"dot " + tone} onAnimationStart={joinBeat} aria-hidden="true" />
      {tip ? <Tooltip text={mark.label} focusable>{label}</Tooltip> : label}
    </span>
  );
}

/** The label alone, for a row that draws its dot at its start and its words further along. */
export function TaskStatusLabel({ mark, className = "" }) {
  return (
    <span className={["status-label", "is-" + mark.tone, className].filter(Boolean).join(" ")} data-verification={mark.verification || undefined}>
      {mark.label}
    </span>
  );
}
