// The task page's own commands (the task store holds the task's life), each named once.
import { callCommand } from "../bridge/index.js";

/** A data URL answer, or null for anything else. */
const dataUrl = (answer) => (typeof answer === "string" && answer.startsWith("data:") ? answer : null);

export const taskApi = {
  /** The images of a working folder, as listed (`[{path, name}]` or anything). */
  images: (cwd) => callCommand("list_task_images", { cwd }),
  /** An image of the working folder as a data URL, or null when it is not one. */
  imageInFolder: (cwd, path) => callCommand("read_image_data_url", { cwd, path }).then(dataUrl),
  /** An image anywhere (an absolute path) as a data URL, or null. */
  image: (path) => callCommand("read_image", { path }).then(dataUrl),
  takeOverSession: (id) => callCommand("session_take_over", { id }),
  /** Notes on the safe copy's record whether its checks passed; never fails. */
  recordCopyChecks: (workspace, passed) => callCommand("record_worktree_tests", { path: workspace, passed }).catch(() => {}),
};
