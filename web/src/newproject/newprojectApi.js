// The new-project dialog's commands, each named once.
import { callCommand, listenEvent } from "../bridge/index.js";

const asPath = (answer) => (typeof answer === "string" ? answer : "");

export const newprojectApi = {
  /** Makes `name` under `parent` a fresh git repository; answers its folder. */
  create: (parent, name) => callCommand("create_project", { parent, name }).then(asPath),
  /** Clones `url` exactly as given; answers the cloned folder. */
  clone: ({ url, parent, nameOverride, overwrite }) =>
    callCommand("clone_repo", { url, parent: parent || null, nameOverride: nameOverride || null, overwrite: overwrite === true }).then(asPath),
  /** Stops the running clone of `url`; the back end removes its half folder before the clone answers. */
  cancelClone: (url) => callCommand("clone_cancel", { url }),
  defaultReposDir: () => callCommand("get_default_repos_dir", {}).then(asPath),
  setDefaultReposDir: (dir) => callCommand("set_default_repos_dir", { dir }),
  /** Calls `onReport` with each `clone-progress` payload; answers the unsubscribe function. */
  onCloneProgress: (onReport) => listenEvent("clone-progress", (event) => onReport(event.payload)),
};
