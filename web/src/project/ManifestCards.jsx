// The project's architecture manifest on the project page: one folded card per group of fields,
// each value with where it came from, and a Confirm per value the user may make their decision.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../bridge/index.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { confirmAnswer, confirmPending, countsText, failureText, manifestGroups, parseManifest, parseProposals, rowState, waitingText } from "./manifest.js";
import { manifestApi } from "./manifestApi.js";
import "./manifest.css";

const CONFIRM_HINT = "nestrelctl assurance manifest confirm ";

function useManifest(repo) {
  const [state, setState] = useState({ manifest: null, listed: {}, learned: {}, failure: null, busy: false, said: null });
  const current = useRef(repo);
  useEffect(() => {
    current.current = repo;
  });
  const patch = useCallback((forRepo, next) => {
    if (current.current === forRepo) setState((was) => ({ ...was, ...(typeof next === "function" ? next(was) : next) }));
  }, []);

  const load = useCallback(async (forRepo) => {
    try {
      const run = await manifestApi.show(forRepo);
      const manifest = parseManifest(run);
      if (!manifest) return patch(forRepo, { failure: failureText(run) });
      let proposals = null;
      if (manifest.origin === "file") {
        try {
          const listed = await manifestApi.proposals(forRepo);
          if (listed.code === 0) proposals = parseProposals(listed.out);
        } catch {
          // No proposals: the rows only lose their waiting marks.
        }
      }
      patch(forRepo, (was) => ({ manifest, failure: null, ...(proposals ? { listed: proposals, learned: {} } : { listed: was.listed }) }));
    } catch (failure) {
      patch(forRepo, { failure: errorText(failure) });
    }
  }, [patch]);

  useEffect(() => {
    setState({ manifest: null, listed: {}, learned: {}, failure: null, busy: false, said: null });
    load(repo);
  }, [repo, load]);

  const retry = async () => {
    patch(repo, { busy: true });
    await load(repo);
    patch(repo, { busy: false });
  };
  const confirm = async (field) => {
    const forRepo = repo;
    patch(forRepo, { busy: true });
    try {
      const run = await manifestApi.confirm(forRepo, field);
      const said = confirmAnswer(run, field);
      const wait = said.ok ? confirmPending(run.out) : null;
      patch(forRepo, (was) => ({ said, learned: wait ? { ...was.learned, [field]: wait } : was.learned }));
      if (said.ok) await load(forRepo);
    } catch (failure) {
      patch(forRepo, { said: { ok: false, field, text: errorText(failure) } });
    }
    patch(forRepo, { busy: false });
  };
  return { ...state, pending: { ...state.learned, ...state.listed }, retry, confirm };
}

function Failure({ text, busy, onRetry }) {
  return (
    <div className="manifest-failed">
      <p role="alert">Could not read the manifest: {text}</p>
      <button type="button" disabled={busy} onClick={onRetry}>Try again</button>
    </div>
  );
}

function Row({ row, written, busy, onConfirm }) {
  const canConfirm = written && !row.confirmed && !row.pending && !row.unknown;
  return (
    <li className="manifest-row" data-field={row.field} data-status={rowState(row)}>
      <code className="manifest-field">{row.field}</code>
      <span className="manifest-value">{row.value}</span>
      <span className="manifest-status">{row.status}</span>
      {row.source && (
        <Tooltip text={row.source} focusable>
          <span className="manifest-source muted">{row.source}</span>
        </Tooltip>
      )}
      {row.personOnly && <span className="manifest-note">Only you can confirm this</span>}
      {row.unknown && (
        <span className="manifest-note">
          Too little evidence: set it by name, <code>{CONFIRM_HINT + row.field + " --value <json>"}</code>
        </span>
      )}
      {row.pending && <span className="manifest-note manifest-waiting">{waitingText(row.pending)}</span>}
      {canConfirm && (
        <button type="button" className="manifest-confirm" aria-label={"Confirm " + row.field} disabled={busy} onClick={() => onConfirm(row.field)}>
          Confirm
        </button>
      )}
    </li>
  );
}

function Card({ group, manifest, said, busy, onConfirm }) {
  const written = manifest.origin === "file";
  const answer = said && group.rows.some((r) => r.field === said.field) ? said : null;
  return (
    <details className="manifest-card" aria-label={"Project manifest: " + group.key}>
      <summary>
        <span className="manifest-title">{group.title}</span>
        <span className="manifest-counts muted">{countsText(group.rows)}</span>
      </summary>
      <p className="manifest-lede">{group.lede}</p>
      {!written && (
        <p className="manifest-unwritten">
          Not written yet. To review and confirm: <code>nestrelctl assurance manifest init</code>
        </p>
      )}
      <ul className="manifest-rows">
        {group.rows.map((row) => <Row key={row.field} row={row} written={written} busy={busy} onConfirm={onConfirm} />)}
      </ul>
      {answer && (answer.ok
        ? <p className="manifest-said" role="status">{answer.text}</p>
        : <p className="manifest-err" role="alert">{answer.text}</p>)}
      <p className="manifest-foot muted">.vemra/manifest.yaml · digest {manifest.digest}</p>
    </details>
  );
}

/** @param {{repo: string}} props the project folder */
export function ManifestCards({ repo }) {
  const state = useManifest(repo);
  const groups = manifestGroups(state.manifest, state.pending);
  const failure = state.failure !== null && <Failure text={state.failure} busy={state.busy} onRetry={state.retry} />;
  if (!groups.length) {
    return failure ? <section className="manifest-card" aria-label="Project manifest">{failure}</section> : null;
  }
  return (
    <div className="manifest-cards">
      {groups.map((group) => (
        <Card key={group.key} group={group} manifest={state.manifest} said={state.said} busy={state.busy} onConfirm={state.confirm} />
      ))}
      {failure}
    </div>
  );
}

/** The project page's place for the cards: ({folder}). */
export function ManifestCardsPanel({ folder }) {
  return <ManifestCards repo={folder} />;
}
