// The banner of the active project: what the analysis found, the code map's state, the branch the
// folder is on, the offer to set up the Vemra structure, the questions whether its code and its docs
// may be uploaded and, once answered, the switches that change those answers (kept by the back end,
// which refuses an upload without a yes), and — folded — the details and who else works on the project.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, relativeTime } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { BranchSwitcher } from "./BranchSwitcher.jsx";
import {
  answerOf, badgeState, buildOutcome, choiceOf, formatCount, needsCodeConsent, readUploadConsent, summaryLine, wantsAutoBuild,
} from "./banner.js";
import { PresencePanel } from "./PresencePanel.jsx";
import { projectApi } from "./projectApi.js";

const ANALYZE_DELAY_MS = 400;
const DOCS_NOTE = "Plain-text docs (.md, .markdown, .mdx, .txt, .rst) are indexed into tessik so the agent can cite them. Indexed docs are visible to org members who work on this project. Credentials are scrubbed; exclude paths with a .nestrelignore file.";
const DOCS_QUESTION = "Index this project's docs too? Its plain-text docs (.md, .markdown, .mdx, .txt, .rst) would be uploaded to your org's index on Vemra so the agent can cite them, and org members who work on this project could read them. Credentials are scrubbed; exclude paths with a .nestrelignore file.";
const CODE_QUESTION = "Build a code map for this project? Vemra would upload the text of its source files and package manifests to your org's code index on Vemra, so the agent can find the right files quickly; org members who work on this project could use the map.";
const CODE_NOTE = "The code map uploads the text of the project's source files and package manifests to your org's code index on Vemra. Off: nothing of the code leaves this machine.";
const SCAFFOLD_TIP = "Adds CLAUDE.md, _project_specs/ and docs/ADRs/ so the agent knows the project's goals and decisions. You confirm first; existing files are kept.";

// A folder passed over quickly is never analysed. Each answer still wanted is also told to the shell
// as it comes (a failure as no analysis), so the home screen shows what the banner shows.
function useAnalysis(folder, tell) {
  const read = useRead(folder, (wanted) => projectApi.analyze(folder).then(
    (analysis) => {
      if (wanted()) tell({ analysis });
      return analysis;
    },
    (failure) => {
      if (wanted()) tell({ analysis: null, tessik: null });
      throw failure;
    },
  ), { fallback: null, delay: ANALYZE_DELAY_MS });
  return { analysis: read.value, error: read.error, reload: read.reload, setAnalysis: read.set };
}

// What the user answered for the folder's code and docs; null until the back end answered.
function useUploadConsent(folder, slug) {
  const read = useRead(folder, () => readUploadConsent(projectApi, folder, slug), { fallback: null });
  return { consent: read.value, readError: read.error, setConsent: read.set };
}

function Badge({ state, status, docsCount, indexError, indexDocs, onBuild }) {
  const when = status?.updated ? relativeTime(status.updated) : "";
  switch (state) {
    case "indexing": return <span className="pb-idx indexing">indexing…</span>;
    case "docs":
      return (
        <Tooltip text={indexDocs ? "No source code — the code graph doesn't apply." : 'No source code, and "Index docs" is off for this project.'}>
          <span className="pb-idx docs" tabIndex={0}>docs project — no code graph</span>
        </Tooltip>
      );
    case "docs-indexed":
      return (
        <Tooltip text={"last indexed " + when}>
          <span className="pb-idx docs-indexed" tabIndex={0}>{docsCount !== null ? `docs project — ${docsCount} docs indexed` : `docs project — indexed (${status.docs} sections)`}</span>
        </Tooltip>
      );
    case "failed":
      return <Tooltip text={indexError}><button type="button" className="pb-idx failed linkbtn" onClick={onBuild}>code map failed — retry</button></Tooltip>;
    case "on":
      return <Tooltip text={"code map built " + when}><span className="pb-idx on" tabIndex={0}>code map: {formatCount(status.symbols)} symbols · {when}</span></Tooltip>;
    case "off":
      return (
        <Tooltip text="Vemra reads your code once so the agent can find the right files quickly. Takes about a minute.">
          <button type="button" className="pb-idx off mini" onClick={onBuild}>Build code map</button>
        </Tooltip>
      );
    default: return null;
  }
}

function ScaffoldOffer({ folder, scaffold, setScaffold, onNotNow, onDone }) {
  if (scaffold.working) return <p className="pb-scaffold muted">setting up structure…</p>;
  if (scaffold.message) return <p className="pb-scaffold">{scaffold.message}</p>;
  const run = async () => {
    setScaffold({ asked: false, working: true, message: "" });
    try {
      const created = await projectApi.scaffold(folder);
      const n = Array.isArray(created) ? created.length : 0;
      setScaffold({ asked: false, working: false, message: `✓ scaffolded ${n} ${n === 1 ? "file" : "files"}` });
      onDone();
    } catch (failure) {
      setScaffold({ asked: false, working: false, message: "scaffold failed: " + errorText(failure) });
    }
  };
  if (scaffold.asked) {
    return (
      <p className="pb-scaffold row">
        Create CLAUDE.md, _project_specs/ and docs/ADRs/? Existing files are kept.
        <button type="button" className="mini primary" onClick={run}>Set it up</button>
        <button type="button" className="mini" onClick={() => setScaffold({ ...scaffold, asked: false })}>Cancel</button>
      </p>
    );
  }
  return (
    <p className="pb-scaffold row">
      Set this project up with the Vemra structure?
      <Tooltip text={SCAFFOLD_TIP}><button type="button" className="mini" onClick={() => setScaffold({ ...scaffold, asked: true })}>Set up…</button></Tooltip>
      <button type="button" className="mini linkbtn" onClick={onNotNow}>Not now</button>
    </p>
  );
}

/**
 * @param {{folder: string, slug: string, onFacts: (folder: string, facts: {analysis?: object | null, tessik?: object | null}) => void,
 *   onBranch?: (branch: string) => void}} props
 *   `onFacts` is told the folder's analysis and its code map's status (`tessik`) whenever either changes.
 */
export function ProjectBanner({ folder, slug, onFacts, onBranch }) {
  const tell = useCallback((facts) => onFacts?.(folder, facts), [onFacts, folder]);
  const { analysis, error, reload, setAnalysis } = useAnalysis(folder, tell);
  const { consent, readError, setConsent } = useUploadConsent(folder, slug);
  const [consentError, setConsentError] = useState("");
  const docsChoice = choiceOf(consent?.docs);
  const indexDocs = docsChoice === "on";
  const codeChoice = choiceOf(consent?.code);
  const [askCode, setAskCode] = useState(false);
  const [index, setIndex] = useState({ indexing: false, error: "", notice: "", docs: null });
  const [expanded, setExpanded] = useState(false);
  const [scaffold, setScaffold] = useState({ asked: false, working: false, message: "" });
  const notNow = useRef(new Set());
  const built = useRef(new Set());
  const [, setNotNowTick] = useState(0);


  const statusRead = useRead(analysis && [folder, slug, indexDocs], (wanted) => projectApi.codeMapStatus(slug).then((tessik) => {
    if (wanted()) tell({ tessik });
    return tessik;
  }), { fallback: null });
  const status = statusRead.value;
  const { set: showStatus } = statusRead;
  const setStatus = useCallback((tessik) => {
    showStatus(tessik);
    tell({ tessik });
  }, [showStatus, tell]);

  const build = useCallback(async () => {
    built.current.add(slug);
    setIndex({ indexing: true, error: "", notice: "", docs: null });
    try {
      const outcome = buildOutcome(await projectApi.index(folder, slug, indexDocs));
      setIndex({ indexing: false, error: "", notice: outcome.notice, docs: outcome.docs });
      setStatus(await projectApi.codeMapStatus(slug));
    } catch (failure) {
      setIndex((was) => ({ ...was, indexing: false, error: errorText(failure) }));
    }
  }, [folder, slug, indexDocs, setStatus]);

  useEffect(() => {
    if (!consent || !wantsAutoBuild({ analysis, status, indexDocs, uploadCode: codeChoice, built: built.current, slug })) return;
    build();
  }, [analysis, status, consent, indexDocs, codeChoice, slug, build]);

  if (!folder) return null;
  if (error) return <div className="pbanner err" role="status">Couldn't analyze: {error}</div>;
  if (!analysis) return null;

  // The back end keeps the answer; the banner shows what it stored, or why it could not, and
  // hands back what it stored (null when it could not).
  const answer = async (change) => {
    try {
      const stored = await projectApi.setUploadConsent(folder, change);
      setConsent(stored);
      setConsentError("");
      return stored;
    } catch (failure) {
      setConsentError("Couldn't keep your answer: " + errorText(failure));
      return null;
    }
  };
  // The code map's status is read again for a new docs choice; until it comes there is none.
  const choose = async (on) => {
    const stored = await answer({ docs: answerOf(on) });
    if (stored && (choiceOf(stored.docs) === "on") !== indexDocs) tell({ tessik: null });
  };
  const chooseCode = async (on) => {
    const asked = askCode;
    setAskCode(false);
    if ((await answer({ code: answerOf(on) })) && on && asked) build();
  };
  // A build sends the code: without a yes for this project, pressing for one asks first.
  const requestBuild = () => (needsCodeConsent(analysis, codeChoice) ? setAskCode(true) : build());
  const hasCode = analysis.source_files > 0;
  const codeSwitch = Boolean(consent) && hasCode && codeChoice !== null && !askCode;
  const state = badgeState({ analysis, status, indexing: index.indexing, indexError: index.error });
  const docs = Array.isArray(analysis.docs) ? analysis.docs : [];
  const frameworks = Array.isArray(analysis.frameworks) ? analysis.frameworks : [];
  const managers = Array.isArray(analysis.package_managers) ? analysis.package_managers : [];
  const layout = Array.isArray(analysis.layout) ? analysis.layout : [];
  const showScaffold = analysis.has_nestrel_structure === false && !notNow.current.has(folder);
  const docsSwitch = Boolean(consent) && docs.length > 0 && docsChoice !== null;
  return (
    <div className="pbanner">
      <div className="pb-bar row">
        <Tooltip text={expanded ? "Collapse project overview" : "Expand project overview"}>
          <button type="button" className="pb-toggle linkbtn" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
            {expanded ? "▾" : "▸"} {summaryLine(analysis, status)}
          </button>
        </Tooltip>
        {analysis.git?.is_git && analysis.git.branch && (
          <BranchSwitcher repo={folder} label={analysis.git.branch} className="pb-branch"
            onSwitched={(branch) => {
              setAnalysis({ ...analysis, git: { ...analysis.git, branch } });
              onBranch?.(branch);
            }} />
        )}
        <Badge state={state} status={status} docsCount={index.docs} indexError={index.error} indexDocs={indexDocs} onBuild={requestBuild} />
      </div>
      {index.notice && (
        <Tooltip text="Any API key in your org can rebuild a project's shared index (ADR-037).">
          <p className="pb-scaffold pb-notice" tabIndex={0}>ⓘ {index.notice}</p>
        </Tooltip>
      )}
      {readError && <p className="pb-scaffold pb-consent-error" role="status">Couldn't read whether this project's code may be uploaded: {readError}</p>}
      {consentError && <p className="pb-scaffold pb-consent-error" role="status">{consentError}</p>}
      {consent && hasCode && (codeChoice === null || askCode) && (
        <p className="pb-scaffold pb-code-ask row">
          {CODE_QUESTION}
          <button type="button" className="mini" onClick={() => chooseCode(true)}>Upload code and build</button>
          <button type="button" className="mini linkbtn" onClick={() => chooseCode(false)}>Keep the code on this machine</button>
        </p>
      )}
      {consent && docsChoice === null && docs.length > 0 && (
        <p className="pb-scaffold pb-docs-ask row">
          {DOCS_QUESTION}
          <button type="button" className="mini" onClick={() => choose(true)}>Index docs</button>
          <button type="button" className="mini linkbtn" onClick={() => choose(false)}>Not for this project</button>
        </p>
      )}
      {(codeSwitch || docsSwitch) && (
        <div className="pb-uploads row" role="group" aria-label="Uploads to your org's code index on Vemra">
          <span className="muted">Sent to your org's code index on Vemra:</span>
          {codeSwitch && (
            <Tooltip text={CODE_NOTE}>
              <label className="pb-code row">
                <input type="checkbox" checked={codeChoice === "on"} onChange={(e) => chooseCode(e.target.checked)} /> Code map
              </label>
            </Tooltip>
          )}
          {docsSwitch && (
            <Tooltip text={DOCS_NOTE}>
              <label className="pb-docs row">
                <input type="checkbox" checked={indexDocs} onChange={(e) => choose(e.target.checked)} /> Index docs
              </label>
            </Tooltip>
          )}
        </div>
      )}
      {showScaffold && (
        <ScaffoldOffer folder={folder} scaffold={scaffold} setScaffold={setScaffold} onDone={reload}
          onNotNow={() => {
            notNow.current.add(folder);
            setScaffold({ asked: false, working: false, message: "" });
            setNotNowTick((n) => n + 1);
          }} />
      )}
      {expanded && (
        <div className="pb-detail">
          <div className="row pb-chips">
            {(analysis.languages ?? []).slice(0, 4).map((l) => <span key={l.name} className="pill">{l.name} · {l.files}</span>)}
            {frameworks.map((f) => <span key={f} className="pill">{f}</span>)}
            {managers.map((m) => <span key={m} className="pill">{m}</span>)}
          </div>
          {analysis.summary && <p>{analysis.summary}</p>}
          <p className="muted small">{DOCS_NOTE}</p>
          {hasCode && <p className="muted small">{CODE_NOTE}</p>}
          {analysis.test_command && <p className="muted">tests: <code>{analysis.test_command}</code></p>}
          {layout.length > 0 && <p className="muted">{layout.slice(0, 10).map((l) => l.name).join(" / ")}</p>}
          <PresencePanel slug={slug} />
        </div>
      )}
    </div>
  );
}
