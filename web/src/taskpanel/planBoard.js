// The texts of the plan board: its summary, count line, banners, piece labels and tags.

const CHECK_GATES = new Set(["tests", "functional", "visual", "review", "security"]);
const STATE_WORDS = {
  waiting: "waiting", active: "in progress", done: "done", verified: "verified",
  failed: "failed", blocked: "not verified", "needs-you": "needs you",
};
export const LEGEND = ["waiting", "active", "done", "claimed", "verified", "failed", "blocked", "needs you"];

/** A piece's label: its id and title, or the title alone when the id adds nothing. */
export function pieceLabel(piece) {
  return piece.id && piece.id !== piece.title ? `${piece.id} ${piece.title}` : piece.title;
}

/** The short tag on a piece: the last three digits of the number ending its id, else its place. */
export function pieceTag(piece, position) {
  const digits = /(\d+)$/.exec(piece.id ?? "");
  return digits ? digits[1].slice(-3) : String(position);
}

export function stateWords(piece) {
  if (piece.claimed) return piece.stale ? "done, stale evidence — re-verify" : "done, claimed but unverified";
  if (piece.state === "blocked" && piece.reason) return `not verified: ${piece.reason}`;
  return STATE_WORDS[piece.state] ?? piece.state;
}

export function pieceDescription(piece) {
  return `${pieceLabel(piece)} — ${stateWords(piece)}` + (piece.wave ? ` · wave ${piece.wave}` : "");
}

const pieces = (board) => board.lanes.flatMap((l) => l.pieces);

/** The label of the piece being worked on. */
export function nowLabel(board) {
  if (!board.now) return "";
  const piece = pieces(board).find((p) => p.key === board.now.key);
  return piece ? pieceLabel(piece) : board.now.title;
}

export function countLine(board) {
  const stale = pieces(board).filter((p) => p.stale).length;
  let text = `${board.done} of ${board.total}`;
  if (board.left > 0) text += ` · ${board.left} left`;
  else if (!board.failing.length && !stale) text += " · complete";
  if (stale) text += ` · ${stale} to re-verify`;
  if (board.failing.length) text += ` · checks failed: ${board.failing.join(", ")}`;
  return text;
}

export function summaryText(board) {
  let text = `Plan Overview: ${board.pct}% — ${board.done} of ${board.total} done, ${board.left} left.`;
  const now = nowLabel(board);
  if (now) text += ` Now: ${now}.`;
  text += ` ${board.verified} verified.`;
  if (board.failing.length) text += ` Checks failed: ${board.failing.join(", ")}.`;
  return text;
}

/** The board's banners: needs you, failing gates, gates not run. */
export function boardBanners(board) {
  const out = [];
  if (board.needsYou) out.push({ kind: "is-needs-you", text: "Waiting on you — answer in the chat to keep the build moving" });
  if (board.failing.length) out.push({ kind: "is-failure", text: `${board.failing.join(", ")} failing — nothing is verified until it passes` });
  if (board.notRun.length) {
    const verb = board.notRun.length > 1 ? "they run and pass" : "it runs and passes";
    out.push({ kind: "is-needs", text: `${board.notRun.join(", ")} not run — not shipped until ${verb}` });
  }
  return out;
}

/** "wave n: ids" for each wave of the board, ascending. */
export function waveLines(board) {
  const waves = new Map();
  for (const p of pieces(board)) {
    if (!p.wave) continue;
    if (!waves.has(p.wave)) waves.set(p.wave, []);
    waves.get(p.wave).push(p.id || p.title);
  }
  return [...waves].sort((a, b) => a[0] - b[0]).map(([n, ids]) => `wave ${n}: ${ids.join(", ")}`);
}

/** Elapsed time as "Mm SSs", or "Hh MMm" from an hour. */
export function boardElapsed(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  const two = (n) => String(n).padStart(2, "0");
  if (s >= 3600) return `${Math.floor(s / 3600)}h ${two(Math.floor((s % 3600) / 60))}m`;
  return `${Math.floor(s / 60)}m ${two(s % 60)}s`;
}

/** The tab a click on a piece opens. */
export function tabForPiece(piece) {
  if (piece.state === "failed" || piece.phase === "verify" || CHECK_GATES.has(piece.gate)) return "checks";
  return piece.phase === "build" ? "changes" : "plan";
}
