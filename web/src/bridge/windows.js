// Which window the page runs in, and the window operations screens use.

import { callCommand } from "./transport.js";
import { SHELL } from "./shellCommands.js";

const TASK_ID = /^[A-Za-z0-9_-]{1,64}$/;
const TASK_PREFIX = "task-";

/** The label the shell gave this window: "main", or "task-" and a task id. */
export function currentWindowLabel() {
  const label = globalThis.window?.__ostley_window?.label;
  return typeof label === "string" && label !== "" ? label : "main";
}

/**
 * The task id of a task window's label, or null for any other label.
 * @param {string} [label]
 * @returns {string | null}
 */
export function taskIdFromLabel(label) {
  const rest = typeof label === "string" && label.startsWith(TASK_PREFIX) ? label.slice(TASK_PREFIX.length) : "";
  return TASK_ID.test(rest) ? rest : null;
}

/** The task this window was opened for, or null in the main window. */
export function currentTaskWindowId() {
  return taskIdFromLabel(currentWindowLabel());
}

/** Whether the main window is still open; true when the shell cannot be asked. */
export async function mainWindowAlive() {
  try {
    const labels = await callCommand(SHELL.windowList);
    return !Array.isArray(labels) || labels.includes("main");
  } catch {
    return true;
  }
}

/** Opens the task's own window, or focuses it when it is open already. */
export async function openTaskWindow(taskId) {
  await callCommand("open_task_window", { taskId });
}

/**
 * Tells the back end what this window shows: a task id, "*" for Mission Control, or null.
 * Failures are ignored.
 * @param {string | null} view
 */
export function reportWindowView(view) {
  callCommand("set_window_view", { taskId: view ?? null }).catch(() => {});
}

/**
 * The window view of a route: the task id of a task route, "*" for Mission Control, else null.
 * @param {{name: string, id?: string}} route
 */
export function viewForRoute(route) {
  if (route?.name === "task") return route.id ?? null;
  if (route?.name === "mission") return "*";
  return null;
}

/** Closes the window this page runs in. */
export async function closeCurrentWindow() {
  await callCommand(SHELL.windowClose);
}

/**
 * Sets the native window theme: "light", "dark", or null to follow the system.
 * @param {"light" | "dark" | null} theme
 */
export async function setWindowTheme(theme) {
  await callCommand(SHELL.windowSetTheme, { theme: theme ?? null });
}

/**
 * Whether a point lies outside an area of the given size; (0, 0) counts as inside.
 * @param {{x: number, y: number}} point
 * @param {{w: number, h: number}} area
 */
export function isOffScreen(point, area) {
  return point.x < 0 || point.y < 0 || point.x >= area.w || point.y >= area.h;
}
