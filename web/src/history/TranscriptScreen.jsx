import { memo, useMemo, useState } from "react";
import { platformWords } from "../account/platformWords.js";
import { useRead } from "../bridge/useRead.js";
import { renderAgentMarkdown, renderUserMarkdown } from "../render/markdown.js";
import { splitProseAndCode } from "../render/fences.js";
import { useLinkRouting } from "../render/useLinkRouting.js";
import { useNavigation, usePrefs, useProjects } from "../shell/OstleyContext.jsx";
import { BackToProjectLink } from "../task/BackToProjectLink.jsx";
import { FixRequestCard } from "../task/cards/FixRequestCard.jsx";
import { parseFixRequest } from "../task/cards/fixRequest.js";
import { historyApi } from "./historyApi.js";
import { SourceBadge } from "./HistoryRow.jsx";
import { actionsOf, HISTORY_ACTIONS, historyRow, needsFolder, sourceLabel } from "./historyView.js";
import { SessionSummary } from "./SessionSummary.jsx";
import { buildSessionSummary } from "./sessionSummary.js";
import { TrashSessionsDialog } from "./TrashSessionsDialog.jsx";
import { useHistoryActions } from "./useHistoryActions.js";
import "./history.css";

const NONE = [];

/** A past session, read-only: its summary above its message log. */
export function TranscriptScreen({ source, id }) {
  const { go } = useNavigation();
  const { prefs } = usePrefs();
  const { historyFeed } = useProjects();
  const history = historyFeed?.history ?? null;
  const item = useMemo(() => (history ?? []).find((e) => e.source === source && e.id === id) ?? null, [history, source, id]);
  if (history === null) return <div className="transcript-view"><p className="muted" role="status">Loading…</p></div>;
  if (!item) {
    return (
      <div className="transcript-view">
        <p>This session is no longer on {platformWords().device}.</p>
        <button type="button" onClick={() => go({ name: "history" })}>Back to History</button>
      </div>
    );
  }
  return <TranscriptOf key={item.key} item={item} prefs={prefs} go={go} />;
}

function TranscriptOf({ item, prefs, go }) {
  const actions = useHistoryActions();
  const row = historyRow(item, prefs);
  const own = item.source === "nestrel";
  const label = sourceLabel(item.source);
  const [trashing, setTrashing] = useState(false);
  const [failure, setFailure] = useState("");
  const messages = useRead(item.key + "\n" + (item.path ?? ""), () => historyApi.messages(item), { fallback: NONE });
  const overview = useRead(own && item.id, () => historyApi.overview(item.id));
  const loading = messages.loading || (own && overview.loading);
  const summary = useMemo(
    () => (loading ? null : buildSessionSummary(item, messages.value, own ? overview.value : null)),
    [loading, item, messages.value, overview.value, own],
  );
  const folderKnown = Boolean(row.folder) && (row.remapped || item.folder_exists !== false);
  const folderText = row.remapped ? row.folder : item.project || "No folder recorded";
  const cannotStart = !row.folder || (!row.remapped && item.folder_exists === false);
  const onAction = (action) => {
    setFailure("");
    if (action === "trash") return setTrashing(true);
    actions.run(action, item).catch((e) => setFailure(String(e?.message ?? e)));
  };
  const title = String(item.title ?? "").trim() || "(untitled)";
  return (
    <div className="transcript-view">
      <p className="ts-back">
        {folderKnown ? <BackToProjectLink folder={row.folder} /> : <a className="project-link" href="#/history">‹ History</a>}
      </p>
      <header className="ts-head">
        <h1><SourceBadge source={item.source} label={label} /> {title}</h1>
        <p className="muted">
          {folderText} · read-only{own ? " — nothing runs until you Continue" : ` — Vemra never changes ${label}'s history`}
        </p>
        <div className="ts-actions">
          {actionsOf(item, row.hidden).map((action) => (
            <button key={action} type="button"
              className={action === "trash" ? "danger" : action.startsWith("continue") ? "primary" : undefined}
              disabled={needsFolder(action) && cannotStart} onClick={() => onAction(action)}>{HISTORY_ACTIONS[action]}</button>
          ))}
        </div>
        {failure && <p className="error" role="alert">{failure}</p>}
      </header>
      {summary ? (
        <SessionSummary summary={summary} folder={folderKnown ? row.folder : ""} log={<MessageLog messages={messages.value} label={label} />} />
      ) : (
        <p className="muted" role="status">Loading the summary…</p>
      )}
      {trashing && (
        <TrashSessionsDialog items={[item]} trash={actions.trash} onCancel={() => setTrashing(false)}
          onDone={(moved) => {
            setTrashing(false);
            if (moved > 0) go({ name: "history" });
          }} />
      )}
    </div>
  );
}

const Prose = memo(function Prose({ text, user }) {
  const html = useMemo(() => (user ? renderUserMarkdown(text) : renderAgentMarkdown(text)), [text, user]);
  const onClick = useLinkRouting();
  return <div className="md" dir="auto" onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />;
});

function Message({ message, label }) {
  const user = message.role === "user";
  const text = String(message.text ?? "");
  const request = useMemo(() => (user ? parseFixRequest(text) : null), [user, text]);
  if (request) {
    return (
      <li className="ts-msg fix">
        <span className="ts-who">Vemra → agent</span>
        <FixRequestCard request={request} />
      </li>
    );
  }
  const parts = splitProseAndCode(text);
  return (
    <li className={"ts-msg " + (user ? "you" : "them")}>
      <span className="ts-who">{user ? "You" : label}</span>
      {parts.map((part, i) =>
        part.kind === "code" ? (
          <figure key={i} className="ts-code" role="group" aria-label={part.lang ? "Code block, " + part.lang : "Code block"}>
            <pre><code>{part.text}</code></pre>
          </figure>
        ) : (
          <Prose key={i} text={part.text} user={user} />
        ),
      )}
    </li>
  );
}

function MessageLog({ messages, label }) {
  const list = (messages ?? []).filter((m) => m && typeof m === "object");
  if (!list.length) return <p className="muted">No messages to show.</p>;
  return <ol className="ts-log">{list.map((m, i) => <Message key={i} message={m} label={label} />)}</ol>;
}
