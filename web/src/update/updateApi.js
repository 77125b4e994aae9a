// The update area's commands: the service's floor and release notes from the back end, and the
// shell's updater and restart, each answer in the shape the update views use.
import { callCommand, checkForUpdate, onEvent, relaunchApp } from "../bridge/index.js";
import { validWhatsNew } from "./releaseNotes.js";

/** The event the shell sends while it downloads an update. */
export const UPDATE_PROGRESS_EVENT = "update-progress";

/** `{floor, below}` when the back end answers in that shape, else null. */
async function readVersionFloor() {
  try {
    const answer = await callCommand("ostley_version_floor", {});
    if (!answer || typeof answer.floor !== "string" || typeof answer.below !== "boolean") return null;
    return { floor: answer.floor, below: answer.below };
  } catch {
    return null;
  }
}

/** `{current, installed, latest}` with every notes validated, or null. */
async function readWhatsNew() {
  try {
    return validWhatsNew(await callCommand("ostley_whats_new", {}));
  } catch {
    return null;
  }
}

/**
 * The install's progress for release `version`: the download's share from 0 to 1 (null while its
 * size is not known), then 1 once it is being verified and unpacked; given to `callback` until the
 * returned function is called.
 */
function onInstallProgress(version, callback) {
  return onEvent(UPDATE_PROGRESS_EVENT, ({ payload }) => {
    if (!payload || typeof payload !== "object") return;
    if (typeof payload.version === "string" && payload.version !== version) return;
    if (payload.stage !== "download") {
      callback(1);
      return;
    }
    const done = Number(payload.downloaded);
    const total = Number(payload.total);
    callback(Number.isFinite(done) && total > 0 ? Math.min(1, Math.max(0, done / total)) : null);
  });
}

export const updateApi = {
  readVersionFloor,
  readWhatsNew,
  /** The offer of a newer release (with its `downloadAndInstall`), or null; rejects when the check fails. */
  check: () => checkForUpdate(),
  onInstallProgress,
  relaunch: () => relaunchApp(),
};
