// The history area's commands, each named once, with their answers in the shape the views use.
import { callCommand } from "../bridge/index.js";
import { parseList, parseRecord } from "../tasks/projects.js";
import { promptTitle } from "../tasks/promptTitle.js";

export const PAGE_SIZE = 500;

/** A page of `history_list`: its entries (own ones titled as the task list titles them) and whether more follow. */
export function parseHistoryPage(answer) {
  const record = parseRecord(answer);
  const items = Array.isArray(record?.items) ? record.items.filter((e) => e && typeof e === "object") : [];
  return {
    items: items.map((e) => (e.source === "nestrel" ? { ...e, title: promptTitle(e.title) } : e)),
    hasMore: record?.has_more === true,
  };
}

export const historyApi = {
  /** Entries from `offset`, at most `limit` of them. */
  page: (offset, limit) => callCommand("history_list", { offset, limit }).then(parseHistoryPage),
  /** The message list of a session: own ones by id, the other tools' by their transcript file. */
  messages: (item) =>
    (item.source === "nestrel"
      ? callCommand("history_transcript", { id: item.id })
      : callCommand("external_transcript", { source: item.source, path: item.path ?? "" })
    ).then(parseList),
  /** An own session's overview, or null when it has no checks list. */
  overview: (id) => callCommand("history_overview", { id }).then((answer) => {
    const record = parseRecord(answer);
    return record && Array.isArray(record.checks) ? record : null;
  }),
  /** Moves own sessions to the session trash; answers how many moved. */
  trash: (ids) => callCommand("history_trash", { ids }).then((n) => Number(n) || 0),
  /** Puts trashed sessions back while the undo window is open. */
  untrash: (ids) => callCommand("trash_undo", { keys: ids.map((id) => "session:" + id) }),
  /** Opens a file of the project with the system's program (the back end keeps it inside the folder). */
  openFile: (folder, path) => callCommand("project_file_open", { cwd: folder, path }),
};
