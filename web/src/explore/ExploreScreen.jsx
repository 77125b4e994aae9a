// Explore: a read-only workspace for one project folder — the file tree with its decision
// documents, the file viewer, and the ask panel of a side agent session that answers with citations.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { useNavigation, usePrefs, useProjects } from "../shell/OstleyContext.jsx";
import { useEngine, useTaskList } from "../tasks/EngineProvider.jsx";
import { ensureProject, folderLabel, isInsideFolder, projectSlug } from "../tasks/projects.js";
import { ConfirmDialog } from "../ui/ConfirmDialog.jsx";
import { AskSession, beginAsk, beginLocal, challengeText, EMPTY_CHAT, explainLineText, finishLocal, questionBefore, reduceAskEvent, sendFailed } from "./askChat.js";
import { AskPanel } from "./AskPanel.jsx";
import { BOARD_BUSY_TEXT, boardFailureText, boardRequest, boardVerdictText } from "./board.js";
import { citationTarget } from "./citations.js";
import { exploreApi } from "./exploreApi.js";
import { FileTree } from "./FileTree.jsx";
import { FileViewer } from "./FileViewer.jsx";
import { folderRel, relInFolders } from "./folderRel.js";
import { MORE_MODES } from "./modes.js";
import { EMPTY_SUBJECT_TEXT, visualize } from "./visualize.js";
import "./explore.css";

const NONE = Object.freeze([]);

/** The folder's files that its tasks wrote or edited, as paths of the folder. */
function useTouchedFiles(folder) {
  const select = useCallback(
    (tasks) => {
      const paths = new Set();
      for (const task of tasks) {
        if (!isInsideFolder(task.cwd, folder)) continue;
        for (const path of task.chat?.touched ?? []) {
          const workspace = task.workspace || task.cwd;
          paths.add(relInFolders(String(path), workspace, folder));
        }
      }
      return [...paths].sort();
    },
    [folder],
  );
  return useTaskList(select);
}

function ExploreGuard() {
  const { setPrefs } = usePrefs();
  return (
    <div className="explore-page explore-guard">
      <h1>Explore is a preview</h1>
      <p>Browse the code, ADRs and changelog, and ask questions in a read-only session. Turn it on to try it.</p>
      <button type="button" className="primary" onClick={() => setPrefs({ explore: true })}>Turn on Explore (preview)</button>
    </div>
  );
}

/** The `explore` route: the guard while Explore is off, else the screen for the folder. */
export function ExploreScreen({ folder }) {
  const { prefs } = usePrefs();
  if (prefs?.explore !== true) return <ExploreGuard />;
  return <Explore key={folder} folder={folder} />;
}

function useTree(folder) {
  const docs = useRead(folder, () => exploreApi.docs(folder), { fallback: NONE });
  const root = useRead(folder, () => exploreApi.tree(folder, ""), { fallback: NONE });
  const [open, setOpen] = useState(() => new Set());
  const [sub, setSub] = useState(() => new Map());
  const asked = useRef(new Set());
  const toggle = useCallback(
    (rel) => {
      setOpen((was) => {
        const next = new Set(was);
        if (next.has(rel)) next.delete(rel);
        else next.add(rel);
        return next;
      });
      if (asked.current.has(rel)) return;
      asked.current.add(rel);
      exploreApi.tree(folder, rel).then(
        (entries) => setSub((was) => new Map(was).set(rel, entries)),
        () => setSub((was) => new Map(was).set(rel, NONE)),
      );
    },
    [folder],
  );
  const listings = useMemo(() => new Map([...sub, ["", root.value]]), [sub, root.value]);
  return { docs: docs.value, listings, open, toggle };
}

function Explore({ folder }) {
  const { go } = useNavigation();
  const { prefs } = usePrefs();
  const { project } = useProjects();
  const engine = useEngine();
  const name = project?.nameOf ? project.nameOf(folder) : folderLabel(folder);
  const slug = projectSlug(folder);
  const tree = useTree(folder);
  const touched = useTouchedFiles(folder);
  const [mode, setMode] = useState("code");
  const [viewing, setViewing] = useState(null);
  const [chat, setChat] = useState(EMPTY_CHAT);
  const [boards, setBoards] = useState({});
  const [draftText, setDraftText] = useState("");
  const [proposal, setProposal] = useState(null);
  const [startError, setStartError] = useState("");
  const session = useRef(null);
  const latest = useRef({ chat, viewing, docs: tree.docs });
  useEffect(() => {
    latest.current = { chat, viewing, docs: tree.docs };
  });

  // One session per shown screen: started at once, stopped when the screen goes.
  useEffect(() => {
    const own = new AskSession(folder, (event) => setChat((was) => reduceAskEvent(was, event)));
    session.current = own;
    own.start().catch((failure) => setChat((was) => ({ ...was, error: errorText(failure) })));
    return () => own.stop();
  }, [folder]);

  const openFile = useCallback((rel, line = null) => setViewing((was) => ({ rel, line, n: (was?.n ?? 0) + 1 })), []);
  const ask = useCallback((text) => {
    setMode("code");
    setChat((was) => beginAsk(was, text));
    session.current?.send(text).catch((failure) => setChat((was) => sendFailed(was, failure)));
  }, []);
  const askLine = useCallback((rel, line) => {
    openFile(rel, line);
    ask(explainLineText(rel, line));
  }, [openFile, ask]);
  const draw = useCallback((typed) => {
    setMode("code");
    const subject = typed || latest.current.viewing?.rel || "";
    setChat((was) => beginLocal(was, ("Visualize " + subject).trim()));
    if (!subject) return setChat((was) => finishLocal(was, { text: EMPTY_SUBJECT_TEXT }));
    visualize(subject, { root: folder, slug, api: exploreApi }).then(
      (answer) => setChat((was) => finishLocal(was, answer)),
      (failure) => setChat((was) => finishLocal(was, { text: errorText(failure) || "Nothing to draw." })),
    );
  }, [folder, slug]);
  const onCite = useCallback((msg, index) => {
    const { chat: now, docs } = latest.current;
    const target = citationTarget(now.msgs[msg]?.citations?.[index], docs);
    if (target) openFile(target.rel, target.line);
  }, [openFile]);
  const onChallenge = useCallback((msg) => ask(challengeText(questionBefore(latest.current.chat.msgs, msg))), [ask]);
  const onBoard = useCallback((msg) => {
    const msgs = latest.current.chat.msgs;
    setBoards((was) => ({ ...was, [msg]: { busy: true, text: BOARD_BUSY_TEXT } }));
    exploreApi.board(boardRequest(questionBefore(msgs, msg), msgs[msg]?.text ?? "")).then(
      (answer) => setBoards((was) => ({ ...was, [msg]: { busy: false, text: boardVerdictText(answer) } })),
      (failure) => setBoards((was) => ({ ...was, [msg]: { busy: false, text: boardFailureText(failure) } })),
    );
  }, []);
  const handlers = useMemo(() => ({ file: (path, line) => openFile(folderRel(path, folder), line ?? null) }), [openFile, folder]);
  const draft = useMemo(() => ({ text: draftText, set: setDraftText }), [draftText]);

  const startChange = async () => {
    const task = proposal.task;
    setStartError("");
    try {
      await ensureProject(folder, null, project?.projects);
      project?.reload?.();
      const id = engine.start({
        prompt: task, sent: task, folder,
        perm: prefs.perm === "manual" ? "manual" : "auto",
        isolation: prefs.safeCopy !== false ? "worktree" : "shared",
      });
      setProposal(null);
      go({ name: "task", id });
    } catch (failure) {
      setStartError(errorText(failure));
    }
  };

  const extra = MORE_MODES.find((m) => m.key === mode);
  return (
    <div className="explore-page">
      <header className="ex-top">
        <button type="button" className="linkbtn ex-back" onClick={() => go({ name: "project", path: folder })}>← {name}</button>
        <h1>Explore</h1>
        <p className="muted ex-note">read the code, ADRs and changelog · ask about it — nothing is changed</p>
        {MORE_MODES.length > 0 && (
          <div className="ex-modes" role="group" aria-label="Mode">
            <button type="button" aria-pressed={mode === "code"} onClick={() => setMode("code")}>Code &amp; Ask</button>
            {MORE_MODES.map((m) => (
              <button key={m.key} type="button" aria-pressed={mode === m.key} onClick={() => setMode(m.key)}>{m.label}</button>
            ))}
          </div>
        )}
      </header>
      <div className="ex-panes" hidden={Boolean(extra)}>
        <FileTree docs={tree.docs} listings={tree.listings} open={tree.open} current={viewing?.rel ?? ""} onOpenFile={openFile} onToggle={tree.toggle} />
        <FileViewer root={folder} open={viewing} touched={touched} onAsk={askLine} onVisualize={draw} handlers={handlers} />
        <AskPanel chat={chat} root={folder} boards={boards} onAsk={ask} onVisualize={draw} onCite={onCite} onChallenge={onChallenge}
          onBoard={onBoard} onMakeChange={setProposal} handlers={handlers} draft={draft} />
      </div>
      {extra && <extra.View folder={folder} ask={ask} visualize={draw} />}
      {proposal && (
        <ConfirmDialog title="Start a new task?" confirmLabel="Start the task"
          body={
            <>
              <p>{`This starts a new task that makes the change: "${proposal.task}". It runs like any task (in a safe copy, with your usual approvals). The ask session stays read-only.`}</p>
              {startError && <p className="error" role="alert">{startError}</p>}
            </>
          }
          onConfirm={startChange} onCancel={() => setProposal(null)} />
      )}
    </div>
  );
}
