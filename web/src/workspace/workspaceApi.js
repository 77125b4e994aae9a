// The workspace map's commands, each named once: the scan of a folder's repositories and the code
// map's summary of one repository on the service.
import { callCommand } from "../bridge/index.js";
import { parseRecord, projectSlug } from "../tasks/projects.js";
import { parseWorkspaceMap } from "./workspaceLayout.js";

export const workspaceApi = {
  /** The repositories under the folder and the links between them, or null. */
  scan: (cwd) => callCommand("scan_workspace_map", { cwd }).then(parseWorkspaceMap),
  /** The code map's summary of the repository at `path` on the service; "" when it has none. */
  async codeMapSummary(path) {
    const answer = parseRecord(await callCommand("gateway_get", { path: "/v1/tessik/status?project=" + encodeURIComponent(projectSlug(path)) }));
    return typeof answer?.summary === "string" ? answer.summary.trim() : "";
  },
};
