// The Explore screen's commands, each named once: the ask session, the guarded reads of the project
// folder, and the service's code graph and tech board through the back end's gateway client.
import { callCommand } from "../bridge/index.js";
import { gatewayApi } from "../service/gatewayApi.js";
import { parseList, parseRecord } from "../tasks/projects.js";

const enc = encodeURIComponent;
const KINDS = new Set(["dir", "file", "symlink"]);

/** A folder's listing: its entries, each `name`, `rel` and `kind`; anything else is left out. */
export function parseTree(answer) {
  const record = parseRecord(answer);
  const entries = Array.isArray(record?.entries) ? record.entries : [];
  return entries
    .filter((e) => e && typeof e.name === "string" && typeof e.rel === "string" && KINDS.has(e.kind))
    .map((e) => ({ name: e.name, rel: e.rel, kind: e.kind }));
}

/** A file as the viewer shows it. */
export function parseFile(answer) {
  const record = parseRecord(answer) ?? {};
  return {
    rel: String(record.rel ?? ""),
    text: typeof record.text === "string" ? record.text : "",
    truncated: record.truncated === true,
    last_commit: typeof record.last_commit === "string" && record.last_commit ? record.last_commit : null,
  };
}

export const exploreApi = {
  /** Starts an ask session's agent in the folder; answers the session id. */
  askStart: (cwd) => callCommand("ask_start", { cwd }).then((id) => String(id)),
  askSend: (id, text) => callCommand("ask_send", { id, text }),
  askStop: (id) => callCommand("ask_stop", { id }),
  tree: (root, rel) => callCommand("project_tree", { root, rel }).then(parseTree),
  file: (root, rel) => callCommand("project_file", { root, rel }).then(parseFile),
  docs: (root) => callCommand("docs_list", { root }).then((answer) => parseList(answer).filter((d) => d && typeof d.path === "string")),
  codeMap: (slug) => gatewayApi.get("/v1/tessik/map?project=" + enc(slug)),
  codeSearch: (subject, slug) => gatewayApi.get(`/v1/tessik/search?q=${enc(subject)}&project=${enc(slug)}&limit=10`),
  board: (request) => gatewayApi.post("/v1/boards/review", request),
  /** A service path of the architecture lenses (a view or the drift), parsed. */
  lens: (path) => gatewayApi.get(path),
  /** The folder's HEAD and the files changed since `since`: `{head, changed}`, each null when unknown. */
  archHead: (cwd, since) => callCommand("arch_head", { cwd, since }).then((answer) => ({
    head: typeof answer?.head === "string" && answer.head ? answer.head : null,
    changed: Array.isArray(answer?.changed) ? answer.changed.map(String) : null,
  })),
  /** Where a symptom leads: the debug view's JSON text. */
  archDebug: (cwd, symptom) => callCommand("arch_debug", { cwd, symptom }),
  /** Indexes the folder's architecture and symbols again, with its docs when `indexDocs`. */
  index: (cwd, project, indexDocs) => callCommand("index_project", { cwd, project, indexDocs }),
  /** Whether the user said yes to sending the folder's docs to the index ("Index docs"). */
  indexDocs: (cwd) => callCommand("project_upload_consent", { cwd }).then((answer) => answer?.docs === "yes", () => false),
};
