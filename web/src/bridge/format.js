// Small formatting shared by many screens.

const MINUTE = 60;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/**
 * How long ago a time was, in short words ("just now", "5m ago", "2d ago").
 * @param {string | null | undefined} time a date text
 * @param {Date | number} [now]
 */
export function relativeTime(time, now = Date.now()) {
  if (time === null || time === undefined || time === "") return "never";
  const then = Date.parse(time);
  if (Number.isNaN(then)) return "unknown";
  const nowMs = now instanceof Date ? now.getTime() : now;
  const seconds = Math.max(0, Math.floor((nowMs - then) / 1000));
  if (seconds < MINUTE) return "just now";
  const minutes = Math.floor(seconds / MINUTE);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(seconds / HOUR);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(seconds / DAY);
  if (days < 30) return `${days}d ago`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months}mo ago`;
  return `${Math.floor(months / 12)}y ago`;
}

/**
 * A long path cut to its last two folders: "…/code/app", or "~/…/tools/app" under the home folder.
 * The leading "~" is not counted as a segment, since the shortened form keeps it anyway.
 * @param {string} path
 */
export function shortPath(path) {
  const home = path.startsWith("~");
  const segments = path.split("/").filter((segment) => segment !== "");
  const counted = home ? segments.slice(1) : segments;
  if (counted.length <= 2) return path;
  return (home ? "~/…/" : "…/") + counted.slice(-2).join("/");
}
