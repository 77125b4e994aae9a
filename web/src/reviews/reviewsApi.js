// The review decisions' commands, each named once; failures of the reads give empty answers.
import { callCommand, openExternal } from "../bridge/index.js";

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

export const reviewsApi = {
  /** The decisions of a task session: `{session, entries}`. */
  sessionDecisions: (cwd, id) => callCommand("session_decisions", { cwd, id: id ?? null }).then(
    (answer) => ({ session: typeof answer?.session === "string" ? answer.session : null, entries: Array.isArray(answer?.entries) ? answer.entries : [] }),
    () => ({ session: null, entries: [] }),
  ),
  /** The project's review ledger and its repository's web address, read together. */
  ledgerAndRepo: (cwd) => Promise.all([
    callCommand("review_ledger", { cwd }).then((a) => (Array.isArray(a) ? a.filter(isObject) : []), () => []),
    callCommand("project_repo_url", { cwd }).then((a) => (typeof a === "string" && a ? a : null), () => null),
  ]).then(([ledger, repoUrl]) => ({ ledger, repoUrl })),
  thumbnails: (cwd, flowId, ids) => callCommand("ui_evidence_thumbnails", { cwd, flowId, ids }).catch(() => []),
  openFile: (cwd, path) => callCommand("project_file_open", { cwd, path }),
  openAddress: (url) => openExternal(url),
};
