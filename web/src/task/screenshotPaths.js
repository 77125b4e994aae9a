// Which of a task's images count as screenshots, and the words the screenshot viewer shows for them.
// Paths are read with "/" as the only separator, the way the back end lists them.

const SHOT_FOLDERS = new Set([
  "_screens", "screens", "screenshot", "screenshots", "capture", "captures", "test-results", "playwright-report",
  "__snapshots__", "__screenshots__", "visual", "visual-tests",
]);
const SHOT_FOLDER_PAIRS = [["cypress", "screenshots"]];
const ASSET_FOLDERS = new Set(["public", "assets", "static", "icon", "icons", "images", "img", "res", "resources"]);
const SHOT_WORDS = ["screenshot", "screen-shot", "capture", "snapshot"];

/**
 * The folders above the file, lower-cased, counted from below `root` when the path lies under it, so
 * that the name of the folder a project happens to live in never decides for its files.
 * @param {string} path
 * @param {string} [root]
 */
function foldersOf(path, root) {
  const base = root ? root.replace(/\/+$/, "") : "";
  const rest = base && path.startsWith(base + "/") ? path.slice(base.length + 1) : path;
  return rest.split("/").slice(0, -1).filter(Boolean).map((part) => part.toLowerCase());
}

/**
 * Whether an image path looks like a screenshot: never an SVG; any file below a screenshot folder;
 * otherwise a file named like one, unless it sits below an asset or icon folder.
 * @param {string} path the image's full path
 * @param {string} [root] the task's working folder; folders above it are not examined
 */
export function isScreenshotPath(path, root) {
  if (typeof path !== "string" || !path) return false;
  const name = path.slice(path.lastIndexOf("/") + 1).toLowerCase();
  if (name.endsWith(".svg")) return false;
  const folders = foldersOf(path, root);
  if (folders.some((folder) => SHOT_FOLDERS.has(folder))) return true;
  if (SHOT_FOLDER_PAIRS.some(([a, b]) => folders.some((folder, i) => folder === a && folders[i + 1] === b))) return true;
  if (!SHOT_WORDS.some((word) => name.includes(word))) return false;
  return !folders.some((folder) => ASSET_FOLDERS.has(folder));
}

/**
 * The viewer's caption of a file name: the extension removed, each run of "-", "_" and blanks made
 * one blank, the first letter capitalised.
 * @param {string} name
 */
export function screenshotCaption(name) {
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const words = stem.replace(/[-_\s]+/g, " ").trim();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

const CHIPS = {
  validated: "✓ Validated",
  failed: "✗ Validation failed",
  running: "Validating…",
  none: "Not validated yet",
  unproven: "No proof — no check applied",
};

/** The validation chip's text for the task's verdict (no verdict reads as `none`). */
export function validationChipText(verdict) {
  return CHIPS[verdict] ?? CHIPS.none;
}

/** "📸 N screenshot(s) — click to view". */
export function stripTitle(count) {
  return "📸 " + count + " screenshot" + (count === 1 ? "" : "s") + " — click to view";
}
