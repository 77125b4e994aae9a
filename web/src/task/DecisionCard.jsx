import { useRef, useState } from "react";
import { Tooltip } from "../primitives/Tooltip.jsx";

const OTHER_LIMIT = 1000;

function evidenceTag(id) {
  const text = String(id ?? "").replace(/[^A-Za-z0-9]/g, "").slice(0, 6).toUpperCase();
  return "D-" + (text || "?");
}

const optionLabel = (option) => (typeof option === "string" ? option : option?.label ?? "");

/** One open decision of the agent: pick options or type an answer. */
export function DecisionCard({ decision, onAnswer }) {
  const [picked, setPicked] = useState([]);
  const [other, setOther] = useState("");
  const [sending, setSending] = useState(false);
  const latch = useRef(false);
  const locked = sending || decision.sent;
  const tag = evidenceTag(decision.id);

  const send = async (choice, text) => {
    if (latch.current) return;
    latch.current = true;
    setSending(true);
    try {
      await onAnswer(decision.id, choice, text.trim() || undefined);
    } catch {
      latch.current = false;
      setSending(false);
    }
  };
  const click = (index) => {
    if (locked) return;
    if (!decision.multiSelect) return send([index], "");
    setPicked((was) => (was.includes(index) ? was.filter((i) => i !== index) : [...was, index].sort((a, b) => a - b)));
  };

  return (
    <section className="decision-card" aria-label={"Decision: " + decision.header} data-ref={tag}>
      {/* The head names the decision in the agent's words; its reference, made from the agent's
          own id, is offered on hover for citing it rather than drawn as part of that name. */}
      <div className="dc-head">
        <Tooltip text={"Decision " + tag} focusable><strong>{decision.header || "Decision"}</strong></Tooltip>
        {decision.category && <span className="muted dc-cat"> · {decision.category.replace(/_/g, " ")}</span>}
      </div>
      {decision.unverified && <p className="muted">Vemra could not check this itself</p>}
      <p className="dc-question">{decision.question}{decision.multiSelect ? " (pick one or more)" : ""}</p>
      <div className="dc-options">
        {decision.options.map((option, i) => (
          <button
            type="button"
            key={i}
            className={"dc-option" + (picked.includes(i) ? " on" : "")}
            aria-pressed={decision.multiSelect ? picked.includes(i) : undefined}
            disabled={locked}
            onClick={() => click(i)}
          >
            <span className="dc-label">{optionLabel(option)}</span>
            {option?.recommended && <span className="pill dc-rec">Recommended</span>}
            {option?.description && <span className="muted dc-desc">{option.description}</span>}
          </button>
        ))}
      </div>
      <div className="dc-other row">
        <input
          type="text"
          aria-label="Other — type your own answer"
          placeholder="Other — type your own answer"
          maxLength={OTHER_LIMIT}
          value={other}
          disabled={locked}
          onChange={(e) => setOther(e.target.value)}
        />
        <button type="button" disabled={locked || (!picked.length && !other.trim())} onClick={() => send(picked, other)}>Send</button>
      </div>
      {locked && <p className="muted dc-sent">Answer sent — waiting for the agent…</p>}
    </section>
  );
}
