// The project area's commands, each named once, with their answers in the shape the views use.
import { callCommand, errorText, onEvent } from "../bridge/index.js";
import { parseList, parseRecord } from "../tasks/projects.js";
import { readToolchainReport } from "./toolchain.js";

/** A branch list that could not be read: nothing to pick, and why. */
export function failedBranches(text) {
  return { current: null, branches: [], changes: [], blocked: text };
}

const gatewayGet = (path) => callCommand("gateway_get", { path });

const answerWord = (value) => (value === "yes" || value === "no" ? value : null);
const uploadAnswers = (answer) => ({ code: answerWord(answer?.code), docs: answerWord(answer?.docs) });

export const projectApi = {
  /** The folder's analysis record, or null. */
  analyze: (folder) => callCommand("analyze_project", { cwd: folder }).then(parseRecord),
  /** The code map's status on the service; a refusal reads as not built, other failures as unknown. */
  async codeMapStatus(slug) {
    try {
      return parseRecord(await gatewayGet("/v1/tessik/status?project=" + encodeURIComponent(slug)));
    } catch (failure) {
      return errorText(failure).includes("gateway 403") ? { indexed: false, symbols: 0 } : null;
    }
  },
  index: (folder, slug, indexDocs) => callCommand("index_project", { cwd: folder, project: slug, indexDocs }),
  /** What the user answered to sending the folder's code and docs to the code index: `{code, docs}`, each "yes", "no" or null. */
  uploadConsent: (folder) => callCommand("project_upload_consent", { cwd: folder }).then(uploadAnswers),
  /** Changes the answers `change` holds (`code`, `docs`: "yes" or "no"); answers all of them as stored. */
  setUploadConsent: (folder, change) => callCommand("set_project_upload_consent", { cwd: folder, ...change }).then(uploadAnswers),
  /** The files the Vemra structure added. */
  scaffold: (folder) => callCommand("scaffold_project", { cwd: folder }).then((answer) => parseRecord(answer)?.created ?? []),
  /** Who else works on the project now. */
  presence: (slug) => gatewayGet("/v1/multiplayer/presence?project=" + encodeURIComponent(slug)).then((answer) => {
    const presences = parseRecord(answer)?.presences;
    return Array.isArray(presences) ? presences : [];
  }),
  /** The ids of the folder's flow runs. */
  flowIds: (folder) => callCommand("flow_events_read", { cwd: folder, flowId: null }).then(
    (answer) => (Array.isArray(answer?.ids) ? answer.ids.filter((id) => typeof id === "string") : []),
  ),
  /** Other tools' sessions in the folder. */
  externalSessions: (folder) => callCommand("external_sessions", { cwd: folder }).then(parseList),

  /** The folder's branches (`{current, branches, changes, blocked}`). */
  branches: (repo) => callCommand("git_branches", { repo }).then((answer) => (answer && typeof answer === "object" ? answer : failedBranches(""))),
  /** Switches (or creates and switches); answers the new branch list when the back end sends one. */
  switchBranch: (repo, name, create, carry) => callCommand("switch_branch", { repo, name, create, carry }).then((next) => (next && typeof next === "object" ? next : null)),

  /** The task copies of a folder that still hold work; answers the raw list. */
  safeCopies: (repo) => callCommand("worktree_summaries", { repo }).then(parseList),
  applyCopy: (repo, copy) => callCommand("merge_worktree", { repo, path: copy.path, branch: copy.branch }),
  discardCopy: (repo, copy) => callCommand("discard_worktree", { repo, path: copy.path }),
  undoDiscard: (copy) => callCommand("trash_undo", { keys: [copy.path] }),

  /** The project's secrets with their tiers, and whether previews may read them. */
  secretTiers: (projectId) => callCommand("project_secret_tiers", { projectId }).then((answer) => ({
    secrets: Array.isArray(answer?.secrets) ? answer.secrets : null,
    allowPreview: answer?.allow_preview === true,
  })),
  setSecret: (projectId, name, value, tier) => callCommand("set_project_secret", { projectId, name, value, tier }),
  deleteSecret: (projectId, name) => callCommand("delete_project_secret", { projectId, name }),
  setSecretTier: (projectId, name, tier) => callCommand("set_project_secret_tier", { projectId, name, tier }),
  allowPreviewSecrets: (projectId, allow) => callCommand("set_project_preview_secrets", { projectId, allow }),
};

/** The project's developer tools: the check, the fix of one tool and the fix's output lines. */
export const toolchainApi = {
  /** The report of the folder's tools; a text that is no report is a failure. */
  check: (folder) => callCommand("toolchain_check", { cwd: folder }).then((text) => {
    const report = readToolchainReport(text);
    if (!report) throw new Error("the toolchain check did not return a report");
    return report;
  }),
  /** Runs the fix of `tool`; answers its exit code. */
  fix: (folder, tool) => callCommand("run_toolchain_fix", { cwd: folder, tool }).then(Number),
  /** Calls `line(tool, text)` for each output line of any running fix; answers the unsubscribe. */
  onFixOutput: (line) => onEvent("toolchain-fix-output", ({ payload }) => {
    if (payload && typeof payload.tool === "string" && typeof payload.line === "string") line(payload.tool, payload.line);
  }),
};
