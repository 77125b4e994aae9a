// The shell's dialogs, opener, file drops, updater and restart.

import { callCommand } from "./transport.js";
import { listenEvent } from "./events.js";
import { FILES_DROPPED_EVENT, SHELL } from "./shellCommands.js";

function asPathList(answer) {
  if (Array.isArray(answer)) return answer.filter((path) => typeof path === "string");
  if (typeof answer === "string") return [answer];
  return [];
}

function asSinglePath(answer) {
  return asPathList(answer)[0] ?? null;
}

/** Folder picker for a project; the chosen folder, or null when cancelled. */
export async function pickProjectFolder() {
  const answer = await callCommand(SHELL.dialogOpen, {
    title: "Open or create a project folder",
    directory: true,
    multiple: false,
  });
  return asSinglePath(answer);
}

/**
 * Save dialog for an export; the chosen path, or null when cancelled.
 * @param {{defaultPath?: string, filters?: {name: string, extensions: string[]}[]}} [options]
 */
export async function pickExportPath(options = {}) {
  const answer = await callCommand(SHELL.dialogSave, {
    title: "Save the export",
    defaultPath: options.defaultPath ?? null,
    filters: options.filters ?? [],
  });
  return asSinglePath(answer);
}

/**
 * File picker for files of a project, starting in its folder; the chosen paths (empty when cancelled).
 * @param {string} [folder]
 */
export async function pickProjectFiles(folder) {
  const answer = await callCommand(SHELL.dialogOpen, {
    title: "Attach files or images from this project",
    directory: false,
    multiple: true,
    defaultPath: folder ? folder : null,
  });
  return asPathList(answer);
}

/** File picker for attachments of a message; the chosen paths (empty when cancelled). */
export async function pickMessageFiles() {
  const answer = await callCommand(SHELL.dialogOpen, {
    title: "Attach files to this message",
    directory: false,
    multiple: true,
  });
  return asPathList(answer);
}

function dropPosition(position) {
  const ok = position && Number.isFinite(position.x) && Number.isFinite(position.y);
  return ok ? { x: position.x, y: position.y } : { x: -1, y: -1 };
}

/**
 * Subscribes to files dropped onto this window. The callback gets the paths and the drop position
 * in device pixels ({x: -1, y: -1} when the shell gives none).
 * @param {(paths: string[], position: {x: number, y: number}) => void} callback
 * @returns {Promise<() => void>} the unsubscribe function (one that does nothing when subscribing failed)
 */
export async function onFilesDropped(callback) {
  try {
    return await listenEvent(FILES_DROPPED_EVENT, (event) => {
      const paths = asPathList(event.payload?.paths);
      if (paths.length === 0) return;
      callback(paths, dropPosition(event.payload?.position));
    });
  } catch {
    return () => {};
  }
}

/** Opens a URL (web page, mail link, "file://" URL) with the user's default program. */
export async function openExternal(url) {
  await callCommand(SHELL.openUrl, { url });
}

/**
 * Asks the updater for a newer release: null when there is none, else the offer.
 * @returns {Promise<null | {version: string, currentVersion: string, date: string | null, body: string | null,
 *   rawJson: object | null, downloadAndInstall: () => Promise<void>}>}
 */
export async function checkForUpdate() {
  const answer = await callCommand(SHELL.updateCheck);
  if (!answer || typeof answer !== "object" || typeof answer.version !== "string") return null;
  const version = answer.version;
  return {
    version,
    currentVersion: answer.currentVersion ?? "",
    date: answer.date ?? null,
    body: answer.body ?? null,
    rawJson: answer.rawJson ?? null,
    downloadAndInstall: async () => {
      await callCommand(SHELL.updateInstall, { version });
    },
  };
}

/** Restarts the application. */
export async function relaunchApp() {
  await callCommand(SHELL.relaunch);
}

/** The application's name, version and identifier as the shell knows them. */
export async function appInfo() {
  return await callCommand(SHELL.appInfo);
}
