import { useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { errorText } from "../bridge/index.js";
import { useAccount } from "../account/AccountContext.jsx";
import { gatewayApi } from "../service/gatewayApi.js";
import { LANGUAGE_CODE, REPLY_LANGUAGES, storedVoice } from "./profile.js";
import { SettingsCard } from "./SettingsCard.jsx";
import { settingsApi } from "./settingsApi.js";
import { useOpenSitePage } from "./UsageCards.jsx";

const ENFORCEMENT = { off: "Off", soft: "Guidance", hard: "Required" };

/** The organisation's rules grouped by stack, groups by name, rules in their order. */
export async function loadSkills() {
  const answer = await gatewayApi.get("/v1/skills/effective");
  if (!answer || typeof answer !== "object" || !Array.isArray(answer.standards)) throw new Error("unexpected response");
  const groups = new Map();
  for (const rule of answer.standards) {
    const stack = String(rule?.stack ?? "");
    if (!groups.has(stack)) groups.set(stack, []);
    groups.get(stack).push(rule);
  }
  const stacks = [...groups.keys()].sort((a, b) => a.localeCompare(b)).map((stack) => ({ stack, rules: groups.get(stack) }));
  return { signed: answer.signed === true, stacks };
}

export function SkillsCard() {
  const read = useRead("skills", loadSkills);
  const openPage = useOpenSitePage();
  let body;
  if (read.error) body = <p className="error">Couldn&apos;t load organization skills ({read.error}).</p>;
  else if (read.loading) body = <p className="muted">Loading…</p>;
  else {
    body = (
      <>
        {read.value.signed
          ? <p>These organization skill rules are signed and active.</p>
          : <p role="status" className="warn">Organization skill rules aren&apos;t signed, so they&apos;re not enforced.</p>}
        {read.value.stacks.map(({ stack, rules }) => (
          <div key={stack} className="skills-stack">
            <h4>{stack}</h4>
            <ul>
              {rules.map((rule, i) => (
                <li key={String(rule.id) + i} className={"skills-rule lvl-" + rule.enforcement}>
                  <span className="skills-title">{rule.title}</span> <span className="mono small">{rule.id}</span>
                  {rule.directives && <p className="muted small">{rule.directives}</p>}
                  <span className={"skills-level lvl-" + rule.enforcement}>{ENFORCEMENT[rule.enforcement] ?? rule.enforcement}</span>
                </li>
              ))}
            </ul>
          </div>
        ))}
      </>
    );
  }
  return (
    <SettingsCard title="Skills" className="skills-card">
      <p className="muted">
        Your organization&apos;s skills. The agent follows active rules in every governed task; Required ones are checked before a
        task counts as done.
      </p>
      {body}
      <p className="muted small">Changing enforcement requires an authorized administrator session.</p>
      <div className="row">
        <button type="button" className="linkbtn" onClick={() => openPage("/skills")}>Manage in dashboard ↗</button>
      </div>
    </SettingsCard>
  );
}

const OTHER = "other";

export function AgentRepliesCard() {
  const { info } = useAccount();
  // The starting values are the account's at the moment the card is first shown.
  const [start] = useState(() => storedVoice(info?.prefs));
  const listed = REPLY_LANGUAGES.some(([code]) => code === start.language);
  const [style, setStyle] = useState(start.style);
  const [choice, setChoice] = useState(listed ? start.language : OTHER);
  const [other, setOther] = useState(listed ? "" : start.language);
  const [note, setNote] = useState("");
  const code = choice === OTHER ? other.trim() : choice;
  const valid = LANGUAGE_CODE.test(code);
  const onSave = async () => {
    setNote("Saving…");
    try {
      await settingsApi.voicePrefs(style, code);
      setNote("Saved. Applies to your next turn in Ostley and nestrelctl.");
    } catch (failure) {
      setNote("Could not save: " + errorText(failure));
    }
  };
  const raw = style === "raw";
  return (
    <SettingsCard title="Agent replies" className="agent-replies">
      <p className="muted">
        Short, plain replies in STE-style English or in your language. Code, paths, numbers and anything risky (permissions,
        deletions, costs, security) are always shown as the model wrote them.
      </p>
      <div role="radiogroup" aria-label="Reply style" className="settings-radios">
        <label className="settings-radio">
          <input type="radio" name="reply-style" checked={style === "raw"} onChange={() => setStyle("raw")} /> As written (default)
        </label>
        <label className="settings-radio">
          <input type="radio" name="reply-style" checked={style === "ste"} onChange={() => setStyle("ste")} /> Short and plain
        </label>
      </div>
      <label className="settings-field">
        <span>Language</span>
        <select value={choice} disabled={raw} onChange={(e) => setChoice(e.target.value)}>
          {REPLY_LANGUAGES.map(([c, name]) => <option key={c} value={c}>{name} ({c})</option>)}
          <option value={OTHER}>Another language…</option>
        </select>
      </label>
      {choice === OTHER && (
        <input type="text" aria-label="Language code" className="settings-code" value={other} disabled={raw}
          placeholder="code, e.g. sv or pt-BR" onChange={(e) => setOther(e.target.value)} />
      )}
      {raw && <p className="muted small">Replies are translated only with &quot;Short and plain&quot;. &quot;As written&quot; shows the model&apos;s own words.</p>}
      <div className="row">
        <button type="button" disabled={!valid || note === "Saving…"} onClick={onSave}>Save</button>
        {note && <span className="muted" role="status">{note}</span>}
      </div>
    </SettingsCard>
  );
}
