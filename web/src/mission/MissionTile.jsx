// One live task in Mission Control: where it stands, what it asks of the user with the means to
// answer, its last lines, and the reply, stop and resume controls. Each tile reads its own task, so a
// busy agent's lines redraw its tile alone.
import { memo, useMemo, useState } from "react";
import { createPortal } from "react-dom";
import { AttachButton, AttachmentTray } from "../attach/AttachmentTray.jsx";
import { useAttachmentTray } from "../attach/useAttachmentTray.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { InlineCode } from "../render/InlineCode.jsx";
import { taskSummaryRow } from "../sidebar/taskSummaries.js";
import { ApprovalCard, usePreview } from "../task/ApprovalCard.jsx";
import { DecisionCard } from "../task/DecisionCard.jsx";
import { AttentionPieces } from "../task/TaskBanners.jsx";
import { useThrottled } from "../task/useThrottled.js";
import { composerPlaceholder } from "../tasks/attention.js";
import { useChecks, useQuality } from "../tasks/checksStore.js";
import { useEngine, useTask } from "../tasks/EngineProvider.jsx";
import { ConfirmDialog } from "../ui/ConfirmDialog.jsx";
import { TaskStatusMark } from "../ui/TaskStatusMark.jsx";
import { ProgressRing } from "./ProgressRing.jsx";
import { QualityChip } from "./QualityChip.jsx";

// A busy agent changes its task on every frame; its tile follows a few times a second, and less
// often while the user types.
const TILE_MS = 250;
const TILE_TYPING_MS = 500;
// A task working for longer than this asks before it is stopped.
export const STOP_CONFIRM_MS = 30_000;
const ASKING = new Set(["approval", "decision", "your-turn", "suggest", "asked"]);
const ANSWER_PLACEHOLDER = new Set(["your-turn", "asked"]);

function Tail({ lines }) {
  return (
    <div className="mc-tail" aria-live="off">
      {lines.length ? lines.map((line, i) => <p key={i} className="tail-line"><InlineCode text={line} /></p>) : <p className="tail-line muted">Starting…</p>}
    </div>
  );
}

function TileApproval({ task, engine }) {
  const perm = task.chat.pendingPerm;
  const preview = usePreview(perm.tool, perm.input);
  return <ApprovalCard compact preview={preview} reason={perm.reason} grantable={perm.grantable} onAnswer={(answer) => engine.approve(task.id, answer)} />;
}

function TileBody({ task, row, engine }) {
  const { attention } = row;
  let asks = null;
  if (attention.kind === "approval" && task.chat?.pendingPerm) asks = <TileApproval task={task} engine={engine} />;
  else if (attention.kind === "decision") {
    const more = attention.more;
    asks = (
      <>
        <DecisionCard key={attention.decision.id} decision={attention.decision} onAnswer={(id, choice, other) => engine.answer(task.id, id, choice, other)} />
        {more > 0 && <p className="dc-more muted">{more} more decision{more === 1 ? "" : "s"} after this one</p>}
      </>
    );
  } else if (ASKING.has(attention.kind)) asks = <AttentionPieces task={task} attention={attention} engine={engine} />;
  if (!ASKING.has(attention.kind)) return <Tail lines={row.tail} />;
  return (
    <>
      {asks}
      <details className="mc-activity">
        <summary>Activity</summary>
        <Tail lines={row.tail} />
      </details>
    </>
  );
}

function TileReply({ id, title, kind, engine }) {
  const [text, setText] = useState("");
  const tray = useAttachmentTray();
  const empty = !text.trim() && tray.drafts.length === 0;
  const send = () => {
    const value = text.trim();
    if (!value && tray.drafts.length === 0) return;
    const files = tray.take();
    if (files.length) engine.sendFollow(id, value, files);
    else engine.sendFollow(id, value);
    setText("");
  };
  const placeholder = ANSWER_PLACEHOLDER.has(kind) ? composerPlaceholder({ kind }) : "Reply to this task…";
  return (
    <form className="mc-reply" {...tray.targetProps} onSubmit={(e) => { e.preventDefault(); send(); }}>
      <AttachmentTray tray={tray} />
      <div className="mc-reply-row">
        <AttachButton tray={tray} />
        <input type="text" className="mc-reply-input" aria-label={"Reply to " + title} placeholder={placeholder} value={text}
          onChange={(e) => setText(e.target.value)} {...tray.fieldProps} />
        <button type="submit" className="mini" disabled={empty}>Send</button>
      </div>
    </form>
  );
}

function StopButton({ id, title, since, engine }) {
  const [asking, setAsking] = useState(null);
  const stop = () => {
    const active = since === null ? 0 : Date.now() - since;
    if (active > STOP_CONFIRM_MS) setAsking(Math.floor(active / 1000));
    else engine.cancel(id);
  };
  return (
    <>
      <Tooltip text="Stop this task (you can Continue it later)">
        <button type="button" className="mini quiet mc-stop" onClick={stop}>Stop</button>
      </Tooltip>
      {/* The tile keeps its drawing to its own box, so the dialog is drawn over the page instead. */}
      {asking !== null && createPortal(
        <ConfirmDialog title="Stop this task?" confirmLabel="Stop task" cancelLabel="Keep running"
          body={`${title} has been working for ${asking} s. Stopping keeps what it did so far; Continue picks it up again.`}
          onConfirm={() => {
            setAsking(null);
            engine.cancel(id);
          }}
          onCancel={() => setAsking(null)} />,
        document.body,
      )}
    </>
  );
}

/** The tile of the task `id`; `go` navigates. */
export const MissionTile = memo(function MissionTile({ id, go }) {
  const engine = useEngine();
  const live = useTask(id);
  const held = useThrottled(live, TILE_MS, TILE_TYPING_MS);
  // A task whose saved lines have just loaded is shown at once: the tile was only a placeholder.
  const task = held?.shell && live && !live.shell ? live : held;
  const quality = useQuality(task?.workspace);
  const runs = useChecks(id).runs;
  const row = useMemo(() => (task ? taskSummaryRow(task, quality, runs) : null), [task, quality, runs]);
  if (!row) return null;
  const kind = row.attention.kind;
  const openChecks = task.workspace ? () => go({ name: "task", id, tab: "checks" }) : null;
  return (
    <article className={`mc-tile ${row.status} att-${kind}`} data-id={id} aria-label={`${row.title} — ${row.statusLabel}`}>
      <div className="mc-head">
        <TaskStatusMark mark={row.mark} labelClassName="mc-status" />
        <Tooltip text="Project"><span className="mc-project" tabIndex={0}>{row.project}</span></Tooltip>
        <Tooltip text="Open in its own window">
          <button type="button" className="iconbtn mc-popout" aria-label={"Pop out " + row.title} onClick={() => engine.openWindow(id)}>⧉</button>
        </Tooltip>
      </div>
      <Tooltip text="Open the full task">
        <button type="button" className="mc-title" onClick={() => go({ name: "task", id })}>{row.title}</button>
      </Tooltip>
      {(row.ring || row.quality) && (
        <div className="mc-board" title={row.progress?.label}>
          {row.ring && <ProgressRing ring={row.ring} />}
          {row.quality && <QualityChip chip={row.quality} onOpen={openChecks} />}
        </div>
      )}
      <div className="mc-body">
        <TileBody task={task} row={row} engine={engine} />
      </div>
      {(row.canReply || row.canStop || row.canResume) && (
        <div className="mc-foot">
          {row.canReply && <TileReply id={id} title={row.title} kind={kind} engine={engine} />}
          {row.canStop && <StopButton id={id} title={row.title} since={row.since} engine={engine} />}
          {row.canResume && <button type="button" className="mini primary mc-resume" onClick={() => engine.resumeById(id)}>Resume</button>}
        </div>
      )}
    </article>
  );
});
