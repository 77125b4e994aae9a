// What the History page and a transcript do with an entry: continue or fork it through the task
// engine and go to the new task, hide it, locate its folder, or move own sessions to the trash.
import { useCallback } from "react";
import { pickProjectFolder } from "../bridge/index.js";
import { useNavigation, usePrefs, useProjects } from "../shell/OstleyContext.jsx";
import { offerUndo } from "../shell/undo.js";
import { useEngine } from "../tasks/EngineProvider.jsx";
import { historyApi } from "./historyApi.js";
import { historyRow, trashedLabel } from "./historyView.js";

const tasksOf = (engine) => (typeof engine.getTasks === "function" ? engine.getTasks() : engine.tasks ?? []);
const exited = (task) => task.exitCode !== null && task.exitCode !== undefined;

/** The live, not yet exited task that holds an own session, if any. */
export function taskHolding(tasks, sessionId) {
  return tasks.find((t) => !exited(t) && (t.session === sessionId || t.chat?.session === sessionId));
}

/** The session record the engine resumes an own session with. */
export function sessionRecord(item, folder) {
  const cwd = !item.real_cwd || item.real_cwd === item.real_project ? folder : item.real_cwd;
  return {
    id: item.id, cwd, project: folder, model: item.model, updated_ms: item.updated_ms, msgs: item.msgs ?? 0,
    title: item.title, status: item.status, cost: item.cost,
  };
}

/** The record the engine continues or forks another tool's session with. */
export function externalRecord(item) {
  return { source: item.source === "codex" ? "codex" : "claude", id: item.id, title: item.title, updated_ms: item.updated_ms, msgs: item.msgs ?? 0, path: item.path };
}

export function useHistoryActions() {
  const { go } = useNavigation();
  const { prefs, setPrefs } = usePrefs();
  const { historyFeed } = useProjects();
  const engine = useEngine();
  const reload = historyFeed?.reload;

  const folderOf = useCallback((item) => historyRow(item, prefs).folder, [prefs]);

  const open = useCallback((item) => go({ name: "transcript", source: item.source, id: item.id }), [go]);

  const hide = useCallback((item, hidden = true) => {
    const was = Array.isArray(prefs.hiddenHistory) ? prefs.hiddenHistory : [];
    const next = hidden ? (was.includes(item.key) ? was : [...was, item.key]) : was.filter((k) => k !== item.key);
    setPrefs({ hiddenHistory: next });
  }, [prefs, setPrefs]);

  const locate = useCallback(async (item) => {
    const chosen = await pickProjectFolder();
    if (typeof chosen === "string" && chosen) setPrefs({ historyRemap: { ...(prefs.historyRemap ?? {}), [item.real_project]: chosen } });
  }, [prefs, setPrefs]);

  /** Moves the own sessions among `items` to the trash; answers how many moved. A failure rejects. */
  const trash = useCallback(async (items) => {
    const ids = items.filter((i) => i.source === "nestrel").map((i) => i.id);
    if (!ids.length) return 0;
    const moved = await historyApi.trash(ids);
    reload?.();
    if (moved > 0) {
      offerUndo(trashedLabel(moved), async () => {
        await historyApi.untrash(ids);
        reload?.();
      });
    }
    return moved;
  }, [reload]);

  /** Runs a start action; resolves once the page shows the task it leads to. */
  const run = useCallback(async (action, item) => {
    const folder = historyRow(item, prefs).folder;
    const perm = prefs.perm;
    const isolation = prefs.safeCopy ? "worktree" : "shared";
    let id;
    if (action === "continue") {
      const holding = taskHolding(tasksOf(engine), item.id);
      id = holding ? holding.id : await engine.resumeSession(sessionRecord(item, folder), perm);
    } else if (action === "continue-in-nestrel") {
      id = await engine.continueExternal(externalRecord(item), folder, perm);
    } else if (action === "fork") {
      id = item.source === "nestrel"
        ? await engine.forkSession(sessionRecord(item, folder), { folder, perm, isolation })
        : await engine.forkExternal(externalRecord(item), { folder, perm, isolation });
    } else if (action === "hide" || action === "unhide") {
      hide(item, action === "hide");
      return;
    }
    if (id) go({ name: "task", id });
  }, [engine, prefs, go, hide]);

  return { folderOf, open, run, hide, locate, trash };
}
