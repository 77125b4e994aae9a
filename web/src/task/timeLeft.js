// How long a running task probably still needs, from its plan progress or a fixed first guess.

const MINUTE = 60_000;
const FIRST_GUESS_MS = 40 * MINUTE;
export const TIME_LEFT_REFRESH_MS = 30_000;

/**
 * Milliseconds left, or null when there is nothing to show.
 * @param {number} startedAt  @param {object | undefined} progress  @param {number} now
 */
export function timeLeftMs(startedAt, progress, now) {
  const elapsed = Math.max(0, now - startedAt);
  if (progress && progress.total > 0) {
    if (progress.left <= 0) return null;
    if (progress.done > 0) return Math.round((elapsed * progress.left) / progress.done);
  }
  const left = FIRST_GUESS_MS - elapsed;
  return left > 0 ? left : null;
}

/** "~0m", "~25m", "~1h 5m", "~2h". */
export function timeLeftLabel(ms) {
  const minutes = ms / MINUTE;
  if (minutes <= 0) return "~0m";
  if (minutes < 60) return "~" + Math.round(minutes) + "m";
  const hours = Math.floor(minutes / 60);
  const rest = Math.round(minutes - hours * 60);
  if (rest === 0) return "~" + hours + "h";
  if (rest === 60) return "~" + (hours + 1) + "h";
  return "~" + hours + "h " + rest + "m";
}
