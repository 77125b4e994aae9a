// The preview pane's commands, each named once, with their answers in the shape the views use.
import { callCommand } from "../bridge/index.js";
import { dataUrlText } from "./paneLogic.js";

const quietly = (promise, fallback) => promise.then((value) => value, () => fallback);
const ignore = (promise) => promise.catch(() => {});

/** The workspace's web front end (`{dir, serve, url}`), or null. */
export const detectWeb = (cwd) => callCommand("detect_web", { workspace: cwd }).then((found) => (found && typeof found === "object" ? found : null));
/** Whether the workspace holds a desktop app. */
export const detectDesktop = (cwd) => callCommand("detect_desktop", { workspace: cwd }).then(Boolean);

export const previewApi = {
  detectWeb,
  detectDesktop,
  /** What the workspace looks like: a web front end, a desktop app, and whether desktop preview works; failures read as none. */
  async detectWorkspace(cwd) {
    const [web, desktop, supported] = await Promise.all([
      quietly(detectWeb(cwd), null),
      quietly(detectDesktop(cwd), false),
      quietly(callCommand("desktop_supported"), false),
    ]);
    return { web, desktop, supported: supported === true };
  },

  /** The task's artifacts, a list. */
  artifacts: (cwd, touched, taskId) => callCommand("list_task_artifacts", { cwd, touched: touched ?? [], taskId: taskId ?? null }).then((list) => (Array.isArray(list) ? list : [])),
  /** The address of an HTML artifact served for the frame. */
  pageAddress: (cwd, path) => callCommand("preview_page", { cwd, path }),
  /** A workspace file as the viewer reads it (`{kind, data_url, truncated}`). */
  readArtifact: (cwd, path) => callCommand("read_artifact", { cwd, path }),
  /** A text artifact of the workspace; "" when it cannot be read. A relative path is taken in `cwd`. */
  async readArtifactText(cwd, path) {
    const full = String(path).startsWith("/") ? path : cwd.replace(/\/+$/, "") + "/" + String(path).replace(/^\.\//, "");
    try {
      const answer = await callCommand("read_artifact", { cwd, path: full });
      return dataUrlText(answer?.data_url);
    } catch {
      return "";
    }
  },

  /** Tells the navigation guard that a live frame opened or closed; never fails. */
  frameOpen: (open) => ignore(callCommand("nav_guard_frame", { open })),
  /** The dev server's recent output; "" when there is none. */
  serverLogs: (cwd) => callCommand("web_logs", { key: cwd }).then((text) => (typeof text === "string" ? text : "")),
  /** Starts the workspace's dev server; answers its address. */
  serve: (cwd, detection) => callCommand("serve_web", { key: cwd, dir: detection.dir, serve: detection.serve, url: detection.url }).then(String),
  /** Stops the folder's dev server; never fails. */
  stopServer: (cwd) => ignore(callCommand("stop_web", { key: cwd })),
  installNode: (dir) => callCommand("run_toolchain_fix", { cwd: dir, tool: "node" }),

  /** The names of the running apps that can be attached. */
  desktopApps: () => callCommand("list_desktop_apps").then((list) => (Array.isArray(list) ? list.map(String) : [])),
  launchApp: (cwd, argv) => callCommand("launch_desktop_app", { req: { key: cwd, workspace: cwd, argv, cwd: null } }),
  /** Stops the folder's launched app; answers the back end's word ("" when it failed). */
  stopApp: (cwd) => callCommand("stop_desktop_app", { key: cwd }).catch(() => ""),
  attachApp: (owner) => callCommand("attach_desktop_app", { owner }),
  /** Lets go of an attached app, which keeps running; never fails. */
  detachApp: (owner) => ignore(callCommand("detach_desktop_app", { owner })),
  capture: (target) => callCommand("capture_desktop_window", { pid: target.pid ?? null, owner: target.owner }),
  /** Saves a capture into the gallery; answers its path. */
  saveCapture: (cwd, shot) => callCommand("save_desktop_capture", { cwd, path: shot.path, app: shot.owner }),
};
