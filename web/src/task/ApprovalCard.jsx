import { useMemo, useState } from "react";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { approvalPreview } from "../tasks/approvalPreview.js";

const VERBS = { write: "write", edit: "edit", bash: "run a command in", delete: "delete", other: "use" };
const lineWord = (n) => n + " line" + (n === 1 ? "" : "s");

export function usePreview(tool, input) {
  const key = JSON.stringify([tool, input ?? null]);
  // The key carries the whole request, so an equal request reuses its preview.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => approvalPreview(tool, input), [key]);
}

function DiffBlock({ diff, compact }) {
  const [all, setAll] = useState(false);
  const limit = compact ? 6 : 14;
  const removed = diff.filter((d) => d.op === "-").length;
  const added = diff.filter((d) => d.op === "+").length;
  const shown = all ? diff : diff.slice(0, limit);
  return (
    <div className="ap-diff" aria-label={`Diff: ${lineWord(removed)} removed, ${lineWord(added)} added`}>
      <pre className="ap-diff-lines">
        {shown.map((d, i) => (
          <div key={i} className={"ap-line op-" + ({ "+": "add", "-": "del", "@": "hunk", " ": "ctx" }[d.op] ?? "ctx")}>
            {d.op === "@" ? d.text : d.op + " " + d.text}
          </div>
        ))}
      </pre>
      {diff.length > limit && (
        <button type="button" className="linkbtn" onClick={() => setAll(!all)}>
          {all ? "Show less" : `Show all ${diff.length} lines (${diff.length - limit} more)`}
        </button>
      )}
    </div>
  );
}

/** An approval request in plain words, with Allow once, Allow for this task and Deny. */
export function ApprovalCard({ preview, onAnswer, compact = false, reason, grantable }) {
  const [busy, setBusy] = useState(false);
  const answer = (word) => {
    if (busy) return;
    setBusy(true);
    Promise.resolve(onAnswer(word)).finally(() => setBusy(false));
  };
  const showAlways = !(reason && !grantable);
  const alwaysTip = grantable ? "Allow this path for the rest of this task" : `Allow ${preview.tool} for the rest of this task`;
  return (
    <div
      className={`ap att-approval ap-${preview.kind}${compact ? " compact" : ""}`}
      role="group"
      aria-label="Approve the request"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          answer("deny");
        }
      }}
    >
      <p className="ap-what">
        The agent wants to {VERBS[preview.kind]}{" "}
        {preview.targetInWords ? preview.target : <code>{preview.target}</code>}
      </p>
      {reason && <p className="ap-reason muted">{reason}</p>}
      <p className="ap-effect">{preview.effect}</p>
      {preview.notices.length > 0 && (
        <div className="ap-notices">
          <p className="ap-sub">What else it touches</p>
          <ul>{preview.notices.map((n) => <li key={n}>{n}</li>)}</ul>
        </div>
      )}
      {preview.extras.length > 0 && (
        <div className="ap-extras">
          <p className="ap-sub">Also in this request:</p>
          {preview.extras.map((x) => (
            <div key={x.key} className="ap-extra"><code>{x.key}</code>: <code>{x.value}</code></div>
          ))}
        </div>
      )}
      <div className="ap-actions row">
        <button type="button" className="primary" disabled={busy} onClick={() => answer("allow")}>Allow once</button>
        {showAlways && (
          <Tooltip text={alwaysTip}>
            <button type="button" disabled={busy} onClick={() => answer("always")}>Allow for this task</button>
          </Tooltip>
        )}
        <button type="button" className="danger" disabled={busy} onClick={() => answer("deny")}>Deny</button>
      </div>
      {preview.diff?.length > 0 && <DiffBlock diff={preview.diff} compact={compact} />}
      {preview.command && (
        <div className="ap-command">
          <p className="ap-sub">Full command</p>
          <pre>
            {preview.command.map((s, i) =>
              s.danger ? <mark key={i} className="ap-danger" title={s.danger}><span className="ap-tag">{s.danger}: </span>{s.text}</mark> : <span key={i}>{s.text}</span>,
            )}
          </pre>
        </div>
      )}
      {preview.kind === "other" && (
        <div className="ap-command">
          <p className="ap-sub">Full input</p>
          <pre>{preview.detail}</pre>
        </div>
      )}
    </div>
  );
}
