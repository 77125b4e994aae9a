import { useEffect, useState } from "react";
import { useRead } from "../bridge/useRead.js";
import { Tooltip } from "../primitives/Tooltip.jsx";
import {
  GUIDE_EVENT, GUIDE_STEPS, OPTIONAL_STEP, guideProgress, readGuide, setGuideDismissed,
} from "./guideStore.js";
import { accountApi } from "./accountApi.js";
import "./account.css";

const NO_FACTS = { key: false, projects: 0, sessions: 0 };

/** The guide's store and progress, read again on every `nestrel-guide` event. */
export function useGuide() {
  const [guide, setGuide] = useState(readGuide);
  const read = useRead("guide", () => accountApi.guideFacts(), { fallback: NO_FACTS, hold: true });
  const { reload } = read;
  useEffect(() => {
    const load = () => {
      setGuide(readGuide());
      reload();
    };
    window.addEventListener(GUIDE_EVENT, load);
    return () => window.removeEventListener(GUIDE_EVENT, load);
  }, [reload]);
  return { guide, ...guideProgress(read.value, guide) };
}

function GuideHead({ progress }) {
  return (
    <div className="guide-head">
      <strong>Getting started</strong>
      <span className="guide-count muted small">{progress.count} of {progress.total}</span>
      <div className="guide-bar" aria-hidden="true">
        <div className="guide-fill" style={{ width: `${(progress.count / progress.total) * 100}%` }} />
      </div>
    </div>
  );
}

function GuideSteps({ progress, onStep, exclude = [] }) {
  return (
    <ol className="guide-steps">
      {GUIDE_STEPS.map((step, i) => {
        const done = progress.done[step.id];
        const isNext = progress.next?.id === step.id;
        const state = done ? "is-done" : isNext ? "is-next" : "is-todo";
        const button = isNext && step.button && onStep && !exclude.includes(step.id);
        return (
          <li key={step.id} className={`guide-step ${state}`} aria-current={isNext ? "step" : undefined}>
            <span className="guide-mark">{done ? "✓" : i + 1}</span>
            <div className="guide-text">
              <div className="guide-title">{step.title}</div>
              {isNext && <div className="guide-hint muted small">{step.hint}</div>}
              {button && (
                <button type="button" className="mini guide-go" onClick={() => onStep(step.id)}>{step.button}</button>
              )}
            </div>
          </li>
        );
      })}
      <li className={`guide-step is-optional ${progress.done.github ? "is-done" : "is-todo"}`}>
        <span className="guide-mark">{progress.done.github ? "✓" : "+"}</span>
        <div className="guide-text">
          <div className="guide-title">{OPTIONAL_STEP.title}</div>
          {!progress.done.github && <div className="guide-hint muted small">{OPTIONAL_STEP.hint}</div>}
        </div>
      </li>
    </ol>
  );
}

/** The guide on the task board's landing; the key and merge steps are reached elsewhere there. */
export function GuideHomeCard({ onStep }) {
  const progress = useGuide();
  if (progress.guide.dismissed || progress.complete) return null;
  return (
    <section className="guide-card" aria-label="Getting started">
      <GuideHead progress={progress} />
      <GuideSteps progress={progress} onStep={onStep} exclude={["key", "merge"]} />
      <Tooltip text="Hide the guide — reopen it any time from Getting started in the sidebar">
        <button type="button" className="linkbtn guide-hide" onClick={() => setGuideDismissed(true)}>Hide</button>
      </Tooltip>
    </section>
  );
}

/** The guide as a dialog over a scrim; a step's button acts and closes it. */
export function GuideDrawer({ onStep, onClose, onShowHome }) {
  const progress = useGuide();
  useEffect(() => {
    const onKey = (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  const act = onStep ? (id) => {
    onStep(id);
    onClose();
  } : undefined;
  return (
    <div className="guide-scrim" onClick={onClose}>
      <div className="guide-drawer" role="dialog" aria-label="Getting started" onClick={(e) => e.stopPropagation()}>
        <button type="button" className="iconbtn guide-close" aria-label="Close" onClick={onClose}>✕</button>
        <GuideHead progress={progress} />
        <p className="muted">
          {progress.complete
            ? "You're all set — every step is done. Ostley is ready for real work."
            : "Four steps from your key to your first merged change."}
        </p>
        <GuideSteps progress={progress} onStep={act} />
        {progress.guide.dismissed && !progress.complete && (
          <button
            type="button"
            className="linkbtn"
            onClick={() => {
              setGuideDismissed(false);
              onShowHome?.();
              onClose();
            }}
          >
            Show on home
          </button>
        )}
      </div>
    </div>
  );
}

/** The checklist on the Help page, with every step's button. */
export function GuideChecklist({ onStep }) {
  const progress = useGuide();
  return (
    <section className="guide-inline" aria-label="Getting started checklist">
      <GuideHead progress={progress} />
      {progress.complete && <p className="muted">You're all set — every step is done.</p>}
      <GuideSteps progress={progress} onStep={onStep} />
    </section>
  );
}

/** The guide in one of its three forms: "home", "drawer" or "inline". */
export function GettingStartedGuide({ form = "inline", ...props }) {
  if (form === "home") return <GuideHomeCard {...props} />;
  if (form === "drawer") return <GuideDrawer {...props} />;
  return <GuideChecklist {...props} />;
}

/** One line naming the next step; nothing once all four are done. */
export function NextStepHint() {
  const progress = useGuide();
  if (progress.complete || !progress.next) return null;
  return (
    <p className="guide-next">
      <strong>Next step:</strong> {progress.next.title} — {progress.next.hint}
    </p>
  );
}
