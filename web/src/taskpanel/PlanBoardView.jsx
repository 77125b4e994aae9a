// The plan board: a ring of the plan's progress, its banners, and one column of puzzle pieces per
// phase. The task's Overview tab and the read-only flow board draw it.
import { memo } from "react";
import { EmptyState } from "../ui/EmptyState.jsx";
import {
  LEGEND, boardBanners, boardElapsed, countLine, nowLabel, pieceDescription, pieceTag, summaryText, waveLines,
} from "./planBoard.js";

const LANE_MARKS = { done: "✓", active: "▸" };
const RING = 2 * Math.PI * 26;

function Ring({ pct }) {
  return (
    <svg className="pb-ring" viewBox="0 0 64 64" width="64" height="64" aria-hidden="true">
      <circle cx="32" cy="32" r="26" className="pb-ring-track" />
      <circle cx="32" cy="32" r="26" className="pb-ring-fill" strokeDasharray={`${(RING * pct) / 100} ${RING}`} transform="rotate(-90 32 32)" />
      <text x="32" y="37" textAnchor="middle" className="pb-ring-text">{pct}%</text>
    </svg>
  );
}

function Piece({ piece, position, onPiece }) {
  const description = pieceDescription(piece);
  return (
    <button type="button" className={"pb-piece is-" + piece.state + (piece.claimed ? " is-claimed" : "") + (piece.stale ? " is-stale" : "")}
      aria-label={description} title={description} onClick={onPiece ? () => onPiece(piece) : undefined}>
      <span className="pb-tag" aria-hidden="true">{piece.state === "verified" ? "🔒" : pieceTag(piece, position)}</span>
    </button>
  );
}

function Lane({ lane, onPiece }) {
  return (
    <div className={"pb-lane is-" + lane.state} role="group" aria-label={lane.title}>
      <div className="pb-lane-head">
        <span className="pb-lane-mark" aria-hidden="true">{LANE_MARKS[lane.state] ?? ""}</span>
        <span className="pb-lane-title">{lane.title}</span>
        <span className="pb-lane-count muted">{lane.total ? `${lane.done}/${lane.total}` : "—"}</span>
      </div>
      <div className="pb-pieces">
        {lane.pieces.length === 0 ? <span className="pb-slot" aria-hidden="true" /> : lane.pieces.map((p, i) => <Piece key={p.key} piece={p} position={i + 1} onPiece={onPiece} />)}
      </div>
    </div>
  );
}

/**
 * @param {{board: object, elapsedMs?: number, activity?: string, onPiece?: (piece: object) => void, running?: boolean}} props
 */
export const PlanBoardView = memo(function PlanBoardView({ board, elapsedMs, activity, onPiece, running }) {
  if (!board || board.total === 0) {
    return (
      <div className="plan-board is-empty">
        {running ? (
          <EmptyState first="Running — no plan for this task" next="The agent is working on it; the agent writes one for work with 3+ steps, and its pieces appear here as they come together." />
        ) : (
          <EmptyState first="No build plan yet" next="For work of three or more steps the agent writes a plan first; its pieces appear here as they come together." />
        )}
        {activity && <p className="pb-activity muted" aria-hidden="true">{activity}</p>}
      </div>
    );
  }
  const now = nowLabel(board);
  const waves = waveLines(board);
  return (
    <div className="plan-board">
      <div className="pb-summary" role="img" aria-label={summaryText(board)}>
        <Ring pct={board.pct} />
        <div className="pb-summary-text">
          <p className="pb-title">{board.title || "This task"}</p>
          <p className="pb-count">{countLine(board)}</p>
          {now && <p className="pb-now"><span className="muted">{board.needsYou ? "Waiting on you" : "Now"}</span> {now}</p>}
          {typeof elapsedMs === "number" && <p className="pb-elapsed muted">{boardElapsed(elapsedMs)} elapsed</p>}
        </div>
      </div>
      {boardBanners(board).map((b) => <p key={b.kind} className={"vemra-alert pb-banner " + b.kind}>{b.text}</p>)}
      {activity && <p className="pb-activity muted" aria-hidden="true">{activity}</p>}
      <div className="pb-lanes">
        {board.lanes.map((lane) => <Lane key={lane.id} lane={lane} onPiece={onPiece} />)}
      </div>
      {waves.length > 0 && <p className="pb-waves muted">{waves.join(" · ")}</p>}
      <ul className="pb-legend" aria-label="Piece states">
        {LEGEND.map((word) => <li key={word} className={"pb-legend-item is-" + word.replace(" ", "-")}><span className="pb-swatch" aria-hidden="true" />{word}</li>)}
      </ul>
    </div>
  );
});
