import { memo, useMemo, useState } from "react";
import { renderAgentMarkdown, renderUserMarkdown } from "../render/markdown.js";
import { useLinkRouting } from "../render/useLinkRouting.js";
import { FixRequestCard } from "./cards/FixRequestCard.jsx";
import { InspectCard } from "./cards/InspectCard.jsx";
import { SurveyCard } from "./cards/SurveyCard.jsx";
import { parseFixRequest } from "./cards/fixRequest.js";
import { plural } from "./cards/plural.js";
import { InlineCode } from "../render/InlineCode.jsx";
import { classifyError } from "./errorClass.js";
import { durationLabel, lastOutputLine, toolNamesSummary } from "./transcriptGroups.js";

const Markdown = memo(function Markdown({ text, user }) {
  const html = useMemo(() => (user ? renderUserMarkdown(text) : renderAgentMarkdown(text)), [text, user]);
  const onClick = useLinkRouting();
  return <div className="md" dir="auto" onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />;
});

const mark = (ok) => (ok === true ? " ✓" : ok === false ? " ✗" : "");

function ToolBlock({ label, text }) {
  return (
    <figure className="tool-figure" role="group" aria-label={label}>
      <figcaption className="muted small">{label}</figcaption>
      <pre className="tool-block">{text}</pre>
    </figure>
  );
}

function ToolCall({ call }) {
  const last = lastOutputLine(call.output);
  return (
    <details className={"tool-call" + (call.ok === false ? " fail" : "")}>
      <summary>
        <span className="tool-name">{call.name}</span>
        {call.label !== call.name && <span className="tool-label"> {call.label}</span>}
        {mark(call.ok)}
        {typeof call.ms === "number" && <span className="muted"> {durationLabel(call.ms)}</span>}
        {last && <span className="muted"> · {last}</span>}
      </summary>
      {call.detail || call.output ? (
        <>
          {call.detail && <ToolBlock label={call.name + " command"} text={call.detail} />}
          {call.output && <ToolBlock label={call.name + " output"} text={call.output} />}
        </>
      ) : (
        <p className="muted">no details recorded</p>
      )}
    </details>
  );
}

// A busy turn can gather hundreds of calls with their outputs into one group: they are drawn only
// while the group is open, so a closed group costs one line however often it grows.
function ToolsGroup({ entry }) {
  const [open, setOpen] = useState(false);
  const n = entry.calls.length;
  const latest = entry.calls[n - 1];
  return (
    <details className="tools-group" open={open} onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>
        ⚙ {plural(n, "tool call")} <span className="muted">{toolNamesSummary(entry.names)}</span>
        <span className="tools-latest"> {latest.label}{mark(latest.ok)}</span>
      </summary>
      {open && entry.calls.map((call, i) => <ToolCall key={i} call={call} />)}
    </details>
  );
}

function ErrorEntry({ text }) {
  const cls = classifyError(text);
  const trimmed = String(text ?? "").trim();
  if (cls.id === "generic" && !(trimmed.startsWith("{") && trimmed.endsWith("}"))) {
    return <div className="msg err vemra-alert is-failure" role="alert">⚠ <InlineCode text={cls.detail || trimmed} /></div>;
  }
  return (
    <div className="msg err vemra-alert is-failure" role="alert">
      <strong>⚠ {cls.headline}</strong>
      <p><InlineCode text={cls.detail} /></p>
      {cls.next && <p>Next step: <InlineCode text={cls.next} /></p>}
      <details><summary>Show raw error</summary><pre>{text}</pre></details>
    </div>
  );
}

function UserEntry({ entry }) {
  const request = useMemo(() => parseFixRequest(entry.text), [entry.text]);
  if (request) return <FixRequestCard request={request} />;
  return (
    <div className="msg you">
      <span className="msg-who">you</span>
      <Markdown text={entry.text} user />
      {entry.attachments?.length > 0 && (
        <div className="chips">{entry.attachments.map((a) => <span key={a} className="pill">{a}</span>)}</div>
      )}
    </div>
  );
}

function AssistantEntry({ entry }) {
  const [original, setOriginal] = useState(false);
  const rewritten = entry.raw && entry.rewrittenBy;
  return (
    <div className="msg agent">
      <span className="msg-who">agent</span>
      <Markdown text={rewritten && original ? entry.raw : entry.text} />
      {rewritten && (
        <p className="muted small">
          Rewritten by {entry.rewrittenBy} ·{" "}
          <button type="button" className="linkbtn" onClick={() => setOriginal(!original)}>{original ? "Show rewritten" : "Show original"}</button>
        </p>
      )}
    </div>
  );
}

/**
 * One display entry of the transcript. It is drawn again only when its entry or its own inputs
 * change, so a busy agent's new lines do not redraw the whole log.
 */
export const TranscriptEntry = memo(function TranscriptEntry({ entry, isLast, canSteer, onContinue, onSend, takeOver }) {
  switch (entry.kind) {
    case "user": return <UserEntry entry={entry} />;
    case "assistant": return <AssistantEntry entry={entry} />;
    case "tools": return <ToolsGroup entry={entry} />;
    case "perm": return <p className="log-line">{entry.answer === "deny" ? "✗ denied " : "✓ allowed "}{entry.tool}</p>;
    case "note": return <p className="log-line note">{entry.text}</p>;
    case "decision": return <p className="log-line">◆ {entry.header}: {entry.picked}{entry.assumed ? " (assumed)" : ""}</p>;
    case "stop":
      return (
        <div className={"stop-card " + entry.stopKind}>
          <p>{entry.headline}</p>
          {entry.files?.length > 0 && <p className="muted">changed so far: {entry.files.join(", ")}</p>}
          {isLast && canSteer && (
            <p>
              {entry.canExtend ? (
                <button type="button" onClick={onContinue}>Keep going</button>
              ) : (
                <button type="button" onClick={() => onSend("Continue — and try a different approach if the last one is not working.")}>Continue anyway</button>
              )}{" "}
              <span className="muted">or reply below to steer it</span>
            </p>
          )}
        </div>
      );
    case "elsewhere":
      return (
        <div className="elsewhere-card">
          <p>{entry.text}. <span className="muted">Only one window can work on a session at a time.</span></p>
          {isLast && takeOver}
        </div>
      );
    case "stderr":
      if (entry.lines.length > 1) {
        return (
          <div className="msg err vemra-alert is-failure" role="alert">
            <details>
              <summary>⚠ {entry.headline} <span className="muted">{plural(entry.lines.length, "line")} of agent output</span></summary>
              <pre>{entry.lines.join("\n")}</pre>
            </details>
          </div>
        );
      }
      return <ErrorEntry text={entry.lines[0]} />;
    case "error": return <ErrorEntry text={entry.text} />;
    case "survey": return <SurveyCard survey={entry.survey} />;
    case "inspect": return <InspectCard entry={entry} />;
    default: return null;
  }
});
