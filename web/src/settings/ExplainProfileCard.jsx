import { useState } from "react";
import { errorText } from "../bridge/index.js";
import { useRead } from "../bridge/useRead.js";
import { DETAIL_LEVELS, FAMILIARITY_WORDS, PROFILE_STEPS, profileEditArgs, profileFailure, profileRows, profileSteps, resetArgs } from "./profile.js";
import { SettingsCard } from "./SettingsCard.jsx";
import { settingsApi } from "./settingsApi.js";

/** Reads the profile: `{profile}` or `{failure}` in words. */
async function loadProfile() {
  const result = await settingsApi.profile(["show", "--json"]);
  if (result?.code !== 0) return { failure: profileFailure(result) || "The change was not made." };
  try {
    return { profile: JSON.parse(result.out) };
  } catch {
    return { failure: "Could not read the profile." };
  }
}

export function ExplainProfileCard() {
  const read = useRead("profile", loadProfile);
  const [note, setNote] = useState("");
  const [exported, setExported] = useState(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const profile = read.value?.profile ?? null;
  const steps = profileSteps(profile);
  const rows = profileRows(profile);
  const shownNote = note || read.value?.failure || read.error;

  const run = async (args) => {
    setNote("");
    try {
      const result = await settingsApi.profile(typeof args === "function" ? args() : args);
      if (result?.code !== 0) setNote(profileFailure(result) || "The change was not made.");
      else setNote([result.out, result.err].map((t) => String(t ?? "").trim()).filter(Boolean).join(" "));
    } catch (failure) {
      setNote(errorText(failure));
    }
    read.reload();
  };
  const exportProfile = async () => {
    setNote("");
    try {
      const result = await settingsApi.profile(["export"]);
      if (result?.code === 0) setExported(String(result.out ?? ""));
      else setNote(profileFailure(result) || "The change was not made.");
    } catch (failure) {
      setNote(errorText(failure));
    }
  };
  const selfOn = steps.self_description;
  return (
    <SettingsCard title="How Vemra explains" className="xp-card">
      <p className="muted">
        Vemra uses this profile only to choose how much to explain to you. Only you can see it; it is never used to evaluate you.
        It is stored on this device{steps.sync ? " and, encrypted, on the gateway" : ""}.
      </p>
      <fieldset className="xp-steps">
        <legend>Opt-in steps</legend>
        {PROFILE_STEPS.map((step) => (
          <label key={step.id} className="settings-check">
            <input type="checkbox" disabled={!profile} checked={steps[step.id]}
              onChange={(e) => run([e.target.checked ? "opt-in" : "opt-out", step.word])} />
            <span><strong>{step.label}</strong> — {step.text}</span>
          </label>
        ))}
      </fieldset>
      {rows.length === 0 ? (
        <p className="muted">Every dimension is Unknown (that is not the same as new to it). Vemra explains at standard detail.</p>
      ) : (
        <table className="xp-table">
          <thead>
            <tr>
              <th>Dimension</th><th>Familiarity</th><th>Detail</th><th>Evidence</th><th><span className="sr-only">Actions</span></th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.key}>
                <td><strong>{row.name}</strong><div className="muted small">{row.topic}</div></td>
                <td>
                  <select aria-label={"Familiarity for " + row.topic} value={row.familiarity} disabled={!selfOn}
                    title={selfOn ? undefined : "Turn on \"Tell Vemra what you know\" to correct familiarity"}
                    onChange={(e) => run(() => profileEditArgs(row.key, { familiarity: Number(e.target.value) }))}>
                    {FAMILIARITY_WORDS.map((word, level) => <option key={word} value={level}>{word}</option>)}
                  </select>
                  {row.source && <div className="muted small">confidence {row.confidence} · {row.source}</div>}
                </td>
                <td>
                  <select aria-label={"Detail for " + row.topic} value={row.detail}
                    onChange={(e) => run(() => profileEditArgs(row.key, { detail: e.target.value }))}>
                    {DETAIL_LEVELS.map((level) => <option key={level} value={level}>{level}</option>)}
                  </select>
                </td>
                <td className="small">{row.evidence}</td>
                <td><button type="button" aria-label={"Reset " + row.topic} onClick={() => run(() => resetArgs(row.key))}>Reset</button></td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="row">
        <button type="button" onClick={exportProfile}>Export</button>
        {confirmDelete ? (
          <>
            <span>Delete the whole profile{steps.sync ? " here and on the gateway" : ""}?</span>
            <button type="button" className="danger" onClick={() => { setConfirmDelete(false); run(["delete", "--yes"]); }}>Yes, delete it</button>
            <button type="button" onClick={() => setConfirmDelete(false)}>Cancel</button>
          </>
        ) : (
          <button type="button" className="danger" onClick={() => setConfirmDelete(true)}>Delete my profile</button>
        )}
      </div>
      <p role="status" className="muted small">{shownNote}</p>
      {exported !== null && <pre className="xp-export">{exported}</pre>}
    </SettingsCard>
  );
}
