// The classic layout's commands, each named once; reads that only fill a list answer none on failure.
import { callCommand } from "../bridge/index.js";
import { parseList } from "../tasks/projects.js";

export const classicApi = {
  /** The agent's own sessions (a JSON list); the failure is passed on for the session list to show. */
  agentSessions: () => callCommand("list_agent_sessions", {}).then(parseList),
  /** The same list for the board's recents, where a failure gives none. */
  recentAgentSessions: () => callCommand("list_agent_sessions", {}).then(parseList, () => []),
  /** Moves the session files to the system's bin. */
  deleteAgentSessions: (ids) => callCommand("delete_agent_sessions", { ids }),
  /** Other tools' sessions of a folder; a failure gives none. */
  externalSessions: (cwd) => callCommand("external_sessions", { cwd }).then(parseList, () => []),
  /** Clones a repository; answers the new folder. */
  clone: (url) => callCommand("clone_repo", { url }).then((answer) => String(answer ?? "")),
};
