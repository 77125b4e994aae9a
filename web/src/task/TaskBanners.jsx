import { useState } from "react";
import { redactSecrets } from "../tasks/redact.js";
import { ApprovalCard, usePreview } from "./ApprovalCard.jsx";
import { DecisionCard } from "./DecisionCard.jsx";
import { InlineCode } from "../render/InlineCode.jsx";
import { classifyError } from "./errorClass.js";

export function RepoGate({ task, engine }) {
  const [include, setInclude] = useState(false);
  const gate = task.repoGate;
  const unborn = gate.readiness === "unborn";
  const n = gate.untracked ?? 0;
  return (
    <section className="vemra-alert is-needs-you repo-gate" aria-label="Repository">
      <p>{unborn ? "This project has no commits yet." : "This folder is not a git repository yet."} Vemra needs one to work in an isolated copy.</p>
      {n > 0 && (
        <label className="row">
          <input type="checkbox" checked={include} onChange={(e) => setInclude(e.target.checked)} /> Include my {n} existing file{n === 1 ? "" : "s"} in it
        </label>
      )}
      {n > 0 && !include && <p className="muted small">The commit is empty unless you tick the box, and the isolated copy starts from it.</p>}
      <div className="row">
        <button type="button" className="primary" onClick={() => engine.createFirstCommit(task, include)}>{unborn ? "Create initial commit" : "Initialise git"}</button>
        <button type="button" onClick={() => engine.workInFolder(task)}>Work directly in the folder</button>
      </div>
    </section>
  );
}

function failureReason(task) {
  const items = task.chat.items;
  const lastUser = items.findLastIndex((i) => i.kind === "user");
  const errors = items.slice(lastUser + 1).filter((i) => i.kind === "error" && i.source !== "busy");
  const own = errors.filter((e) => !e.source);
  const pick = own[own.length - 1] ?? errors[errors.length - 1];
  return { reason: pick ? redactSecrets(pick.text) : `The agent stopped unexpectedly (exit code ${task.exitCode}).`, errors };
}

export function FailedBanner({ task, onRetry }) {
  const [details, setDetails] = useState(false);
  const { reason, errors } = failureReason(task);
  const cls = classifyError(reason);
  return (
    <section className="vemra-alert is-failure failed-banner" role="alert">
      <p><strong>This run failed:</strong> {cls.id === "generic" ? <InlineCode text={cls.detail} /> : cls.headline}</p>
      {cls.id !== "generic" && <p><InlineCode text={cls.detail} /></p>}
      <p>{cls.next ? <>Next step: <InlineCode text={cls.next} /></> : "Try again to continue from where it stopped."}</p>
      <div className="row">
        <button type="button" onClick={onRetry}>Try again</button>
        {errors.length > 0 && <button type="button" className="linkbtn" onClick={() => setDetails(!details)}>{details ? "Hide details" : "Show details"}</button>}
      </div>
      {details && <pre>{errors.map((e) => redactSecrets(e.text)).join("\n")}</pre>}
    </section>
  );
}

function ApprovalBanner({ task, engine }) {
  const perm = task.chat.pendingPerm;
  const preview = usePreview(perm.tool, perm.input);
  return (
    <section className="vemra-alert is-approval attention-banner" aria-label="The agent needs you">
      <p className="attention-title">The agent needs you — approval</p>
      <ApprovalCard preview={preview} onAnswer={(answer) => engine.approve(task.id, answer)} reason={perm.reason} grantable={perm.grantable} />
    </section>
  );
}

/**
 * What a quick answer of a "your turn" sends: the action that was not delivered, if any, comes
 * first; "Keep going" after a stop continues the turn; any other option is sent as the reply.
 */
export function quickAnswer(task, attention, engine, option) {
  const retry = attention.retry;
  if (retry?.kind === "continue") return engine.continueTask(task.id);
  if (retry?.kind === "reply") return engine.sendFollow(task.id, retry.text);
  if (attention.handback === "stop" && option === "Keep going") return engine.continueTask(task.id);
  return engine.sendFollow(task.id, option);
}

/** The banner that says what the agent needs from the user, with the means to answer. */
export function AttentionBanner({ task, attention, engine }) {
  if (task.repoGate) return null;
  if (attention.kind === "approval") return <ApprovalBanner task={task} engine={engine} />;
  if (attention.kind === "decision") {
    const more = attention.more;
    return (
      <section className="vemra-alert is-needs-you attention-banner" aria-label="The agent needs you">
        <p className="attention-title">The agent needs you — a decision</p>
        <DecisionCard key={attention.decision.id} decision={attention.decision} onAnswer={(id, choice, other) => engine.answer(task.id, id, choice, other)} />
        {more > 0 && <p className="muted">{more} more decision{more === 1 ? "" : "s"} after this one</p>}
      </section>
    );
  }
  if (attention.kind !== "your-turn") return null;
  const quick = (option) => quickAnswer(task, attention, engine, option);
  return (
    <section className="vemra-alert is-needs-you attention-banner" aria-label="The agent needs you">
      <p className="attention-title">The agent needs you — your turn: {attention.question}</p>
      {attention.options.length > 0 && (
        <div className="row">{attention.options.map((o) => <button type="button" key={o} onClick={() => quick(o)}>{o}</button>)}</div>
      )}
    </section>
  );
}

export function EndedBanners({ task, attention, onContinue }) {
  return (
    <>
      {task.stale === "quit" && (
        <section className="vemra-alert is-needs banner-quit">
          <p>This task stopped when Ostley quit.</p>
          <button type="button" onClick={onContinue}>Continue</button>
        </section>
      )}
      {task.paused && (
        <section className="vemra-alert is-needs banner-paused">
          <p><span aria-hidden="true">⏸ </span>Paused{task.paused.cause ? ` (${task.paused.cause})` : ""}</p>
          {task.incomplete?.length > 0 && <p className="muted">Last action may be incomplete: {task.incomplete.join(", ")}. It is not replayed; check it before continuing.</p>}
          <button type="button" onClick={onContinue}>Resume</button>
        </section>
      )}
      {attention.kind === "failed" && task.exitCode !== null && task.exitCode !== undefined && <FailedBanner task={task} onRetry={onContinue} />}
    </>
  );
}

const MESSAGE_LINES = 3;
const MESSAGE_CHARS = 220;

/** The agent's last message, folded to its first lines when it is long. */
function LastMessage({ message }) {
  const [open, setOpen] = useState(false);
  const lines = message.split("\n").filter((l) => l.trim());
  const long = lines.length > MESSAGE_LINES || message.length > MESSAGE_CHARS;
  let shown = message;
  if (long && !open) {
    shown = lines.slice(0, MESSAGE_LINES).join("\n");
    if (shown.length > MESSAGE_CHARS) shown = shown.slice(0, MESSAGE_CHARS - 1);
    shown = shown.trimEnd() + "…";
  }
  return (
    <div className="att-message">
      <p className="att-message-head">Agent's last message</p>
      <p className="att-message-text"><InlineCode text={shown} /></p>
      {long && <button type="button" className="linkbtn att-more" aria-expanded={open} onClick={() => setOpen(!open)}>{open ? "Less" : "More"}</button>}
    </div>
  );
}

/**
 * What a turn handed back to the user asks, for a place smaller than the task page (a tile): the
 * question, a suggestion unless it is the user's turn, its quick answers, and the agent's last message
 * when it says more than the question.
 */
export function AttentionPieces({ task, attention, engine }) {
  const message = String(attention.message ?? "").trim();
  const question = attention.question ?? "";
  return (
    <>
      {question && <p className={"att-need" + (attention.kind === "your-turn" ? "" : " is-suggest")}>{question}</p>}
      {attention.options?.length > 0 && (
        <div className="att-options row">
          {attention.options.map((o) => <button type="button" className="mini" key={o} onClick={() => quickAnswer(task, attention, engine, o)}>{o}</button>)}
        </div>
      )}
      {message && message !== question.trim() && <LastMessage key={message} message={message} />}
    </>
  );
}
