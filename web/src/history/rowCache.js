// What History builds from a long list is kept with the list it came from, so that coming back to
// the page (the entries unchanged) draws at once instead of building every row again.
import { flattenGroups, groupHistory } from "./historyView.js";

const builtRows = new WeakMap();
const unfiltered = new WeakMap();

/**
 * The rows of `history` under the history preferences given as their text (`useHistoryPrefs`'s
 * `text`): `build()`'s answer, kept for the same entries and text.
 */
export function keptRows(history, prefsText, build) {
  if (!history) return build();
  const was = builtRows.get(history);
  if (was && was.prefsText === prefsText) return was.built;
  const built = build();
  builtRows.set(history, { prefsText, built });
  return built;
}

/** The groups of the rows for a filter and their flat list; the view without a filter is kept. */
export function keptView(built, filter, showHidden) {
  const plain = !String(filter ?? "").trim() && !showHidden;
  if (plain && unfiltered.has(built)) return unfiltered.get(built);
  const view = groupHistory(built, filter, showHidden);
  const answer = { view, flat: flattenGroups(view.groups) };
  if (plain) unfiltered.set(built, answer);
  return answer;
}
