// The Changes tab: every file the task created, edited or deleted, live from the agent's records
// and from the task's diff, and the diff of the file selected. After the task was applied and its
// safe copy removed, the merged result is read from the merge commit.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import {
  changeRows, detailLines, fetchKey, focusedRow, groupRows, lineClass, matchEntry, recordFor, selectedRow, splitPath,
} from "./changes.js";
import { taskPanelApi } from "./taskPanelApi.js";
import { BeatDot } from "../ui/beat.jsx";
import { Skeleton } from "../ui/Skeleton.jsx";

const DEBOUNCE_MS = 300;
const EMPTY = Object.freeze({ entries: [], merged: false });

/**
 * The diff of the workspace, fetched while the tab is active, 300 ms after its inputs settle; the
 * last one stays shown meanwhile, and a failure reads as no changes. `current` tells whether the
 * diff answered for the inputs as they stand.
 */
function useTaskDiff({ workspace, active, key, touched, mergeSha }) {
  const reading = Boolean(active && workspace);
  const read = useRead(reading && [workspace, key, mergeSha ?? null],
    () => taskPanelApi.diff(workspace, touched ?? [], mergeSha).catch(() => EMPTY), { delay: DEBOUNCE_MS, hold: true });
  return { diff: read.value, current: reading && !read.loading };
}

const OP_DOTS = { create: "add", edit: "edit", delete: "del" };

function Row({ row, selected, onSelect }) {
  const [folder, name] = splitPath(row.path);
  const writing = row.status === "writing";
  return (
    <li>
      <button type="button" className={"ch-row" + (selected ? " on" : "")} aria-current={selected ? "true" : undefined} onClick={() => onSelect(row.path)}>
        <BeatDot className={"ch-dot " + (writing ? "busy" : OP_DOTS[row.op] ?? "edit")} aria-hidden="true" />
        <span className="ch-path"><span className="ch-folder">{folder}</span>{name}</span>
        <span className="ch-counts">
          {writing ? <span className="muted">writing…</span>
            : row.status === "failed" ? <span className="ch-failed">failed</span>
            : typeof row.adds === "number" ? <><span className="ch-adds">+{row.adds}</span> <span className="ch-dels">−{row.dels}</span></> : null}
        </span>
      </button>
    </li>
  );
}

function Detail({ row, entries, records, workspace }) {
  if (!row) return <p className="muted ch-none">Select a file to see its diff.</p>;
  let body;
  const entry = matchEntry(entries, row.path, workspace);
  const record = recordFor(records, row.path, workspace);
  if (row.status === "writing") body = <Skeleton className="ch-writing">Writing {row.path}…</Skeleton>;
  else if (entry) {
    body = (
      <pre className="ch-diff" tabIndex={0} aria-label={`Diff of ${row.path}`}>
        {detailLines(entry.text).map((line, i) => <span key={i} className={"dl " + lineClass(line)}>{line === "" ? " " : line}</span>)}
      </pre>
    );
  } else if (record?.content) body = <pre className="ch-content" tabIndex={0} aria-label={row.path}>{record.content}</pre>;
  else body = <p className="muted ch-none">No diff for this file in the working tree yet.</p>;
  return (
    <div className="ch-detail">
      <h3 className="ch-detail-head mono">{row.path}</h3>
      {body}
    </div>
  );
}

/**
 * @param {{workspace: string, active: boolean, files: object[], touched: string[], changeRev: number,
 *   focus?: {path: string, line?: number, stamp: number} | null, merged?: {sha: string} | null}} props
 */
export const ChangesTab = memo(function ChangesTab({ workspace, active, files, touched, changeRev, focus, merged }) {
  const records = files ?? [];
  const key = fetchKey(changeRev, records);
  const { diff, current } = useTaskDiff({ workspace, active, key, touched, mergeSha: merged?.sha ?? null });
  const entries = diff?.entries ?? [];
  const rows = useMemo(() => changeRows(records, entries, workspace, { confirmed: current }), [records, entries, workspace, current]);
  const [chosen, setChosen] = useState(null);
  const focusSeen = useRef({ stamp: null, count: -1 });
  useEffect(() => {
    if (!focus?.path) return;
    const seen = focusSeen.current;
    if (seen.stamp === focus.stamp && seen.count === rows.length) return;
    focusSeen.current = { stamp: focus.stamp, count: rows.length };
    const row = focusedRow(rows, focus.path);
    if (row) setChosen(row.path);
  }, [focus, rows]);

  if (diff === null && records.length === 0) return <Skeleton className="ch-loading">Loading changes…</Skeleton>;
  if (rows.length === 0) return <p className="muted ch-empty">No changes yet — every file the agent creates, edits or deletes will be listed here as it happens.</p>;
  const selected = selectedRow(rows, chosen);
  const adds = rows.reduce((n, r) => n + (r.adds ?? 0), 0);
  const dels = rows.reduce((n, r) => n + (r.dels ?? 0), 0);
  return (
    <div className="tab-changes">
      <div className="ch-list">
        {diff?.merged && <p className="ch-merged muted" role="status">Safe copy removed — showing the merged result.</p>}
        <p className="ch-head">{rows.length} {rows.length === 1 ? "file" : "files"} <span className="ch-adds">+{adds}</span> <span className="ch-dels">−{dels}</span></p>
        {groupRows(rows).map((g) => (
          <div key={g.op} className="ch-group">
            <p className="ch-group-title muted">{g.title} · {g.rows.length}</p>
            <ul className="ch-rows">
              {g.rows.map((r) => <Row key={r.path} row={r} selected={selected?.path === r.path} onSelect={setChosen} />)}
            </ul>
          </div>
        ))}
      </div>
      <Detail row={selected} entries={entries} records={records} workspace={workspace} />
    </div>
  );
});
