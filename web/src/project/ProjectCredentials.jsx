// The Setup dialog's credentials: the project's secrets by name with their tier, kept in the
// system's keyring. A value goes from its input straight to the keyring: the page keeps no copy of it.
import { useRef, useState } from "react";
import { useAction } from "../bridge/useAction.js";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import { credentialRows, looksLikeProduction, untieredText } from "./deploy.js";
import { projectApi } from "./projectApi.js";
import "./actions.css";

const TIERS = [["dev", "Development"], ["preview", "Preview"], ["prod", "Production"]];
const PROD_LOCKED = "To lower it, remove it and add it again";
const NO_TIERS = { secrets: [], allowPreview: false };

function TierSelect({ label, tier, disabled, onChange }) {
  return (
    <select aria-label={label} value={tier ?? ""} disabled={disabled} onChange={(e) => e.target.value && onChange(e.target.value)}>
      {tier === null && <option value="">Not classified</option>}
      {TIERS.map(([value, name]) => <option key={value} value={value}>{name}</option>)}
    </select>
  );
}

/**
 * `names` are the project's secret names; `saveNames` stores a changed list with the project at
 * once, `ensureSaved` stores the project before its first credential.
 */
export function ProjectCredentials({ projectId, names, setNames, saveNames, ensureSaved }) {
  const [name, setName] = useState("");
  const [tier, setTier] = useState("dev");
  const [hasValue, setHasValue] = useState(false);
  const valueInput = useRef(null);

  // Read again after every change; a failed read, or an answer without a list, keeps the rows shown.
  const tiers = useRead(projectId, () => projectApi.secretTiers(projectId).then((t) => (t.secrets ? t : { ...t, secrets: tiers.value.secrets })),
    { fallback: NO_TIERS, keep: true });
  const { secrets: loaded, allowPreview } = tiers.value;
  const setLoaded = (update) => tiers.set((was) => ({ ...was, secrets: update(was.secrets) }));
  const action = useAction();
  const busy = action.busy;
  const error = action.error || tiers.error;

  const rows = credentialRows(names, loaded);
  const act = async (work) => {
    await action.run(work);
    tiers.reload();
  };
  const storeNames = async (next) => {
    setNames(next);
    await saveNames(next);
  };
  const add = () =>
    act(async () => {
      const input = valueInput.current;
      const trimmed = name.trim();
      await ensureSaved();
      await projectApi.setSecret(projectId, trimmed, input.value, tier);
      input.value = "";
      setHasValue(false);
      // The new row shows its tier at once rather than "Not classified" until the reload answers.
      setLoaded((known) => [...known.filter((s) => s.name !== trimmed), { name: trimmed, tier, held: false }]);
      setName("");
      setTier("dev");
      if (!names.includes(trimmed)) await storeNames([...names, trimmed]);
    });
  const remove = (gone) =>
    act(async () => {
      await projectApi.deleteSecret(projectId, gone);
      await storeNames(names.filter((n) => n !== gone));
    });
  const changeTier = (secret, next) => act(() => projectApi.setSecretTier(projectId, secret, next));
  const allow = (on) => act(() => projectApi.allowPreviewSecrets(projectId, on));
  const untiered = untieredText(rows);

  return (
    <section className="creds setup-field" aria-label="Deploy / CLI credentials">
      <p>
        <b>Deploy / CLI credentials</b>
        <span className="muted"> — stored in your OS's secure credential store. Development reaches this project's tasks, Preview only if allowed below. Production never reaches a coding task: only an approved production deploy gets it.</span>
      </p>
      {untiered && <p className="creds-untiered" role="status">{untiered}</p>}
      {rows.length === 0 ? (
        <p className="muted">No credentials yet.</p>
      ) : (
        <ul className="creds-rows">
          {rows.map((row) => (
            <li key={row.name} className="creds-row">
              <div className="row">
                <code className="creds-name">{row.name}</code>
                <span className="muted">•••••••• stored</span>
                {row.tier === "prod" ? (
                  <Tooltip text={PROD_LOCKED}>
                    <span tabIndex={0}><TierSelect label={"Tier for " + row.name} tier={row.tier} disabled onChange={() => {}} /></span>
                  </Tooltip>
                ) : (
                  <TierSelect label={"Tier for " + row.name} tier={row.tier} disabled={busy} onChange={(next) => changeTier(row.name, next)} />
                )}
                <button type="button" className="mini danger" disabled={busy} onClick={() => remove(row.name)}>Remove</button>
              </div>
              {row.held && <p className="muted">Held back from tasks: it looks like production. Pick a tier.</p>}
              {row.tier === "prod" && <p className="muted">Approved production deploys only. To lower it, remove it and add it again.</p>}
            </li>
          ))}
        </ul>
      )}
      <label className="row creds-preview">
        <input type="checkbox" checked={allowPreview} disabled={busy} onChange={(e) => allow(e.target.checked)} /> Let this project's tasks use Preview credentials
      </label>
      <form className="creds-add row" onSubmit={(e) => (e.preventDefault(), !busy && name.trim() && hasValue && add())}>
        <input type="text" aria-label="Credential name" placeholder="NAME (e.g. AWS_ACCESS_KEY_ID)" value={name} autoComplete="off" spellCheck={false}
          onChange={(e) => {
            const upper = e.target.value.toUpperCase();
            setName(upper);
            setTier(looksLikeProduction(upper) ? "prod" : "dev");
          }} />
        <input type="password" aria-label="Credential value" placeholder="value" ref={valueInput} autoComplete="off" onInput={(e) => setHasValue(e.currentTarget.value !== "")} />
        <TierSelect label="Tier for the new credential" tier={tier} disabled={busy} onChange={setTier} />
        <button type="submit" disabled={busy || !name.trim() || !hasValue}>Add</button>
      </form>
      {error && <p className="error" role="alert">{error}</p>}
    </section>
  );
}
