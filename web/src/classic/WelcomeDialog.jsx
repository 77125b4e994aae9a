// The welcome of the classic layout: what the product is, in six ideas. Closing it either way marks
// the user as welcomed, so it does not open again.
import { PRODUCT_CONCEPTS } from "../help/concepts.js";
import { pageStorage, writeItem } from "../shell/storage.js";
import { ONBOARDED_KEY } from "./classicView.js";

export function WelcomeDialog({ onClose }) {
  const close = () => {
    writeItem(pageStorage(), ONBOARDED_KEY, "1");
    onClose();
  };
  return (
    <div className="welcome-scrim" onClick={close}>
      <div className="welcome-card" role="dialog" aria-modal="true" aria-labelledby="welcome-title" onClick={(e) => e.stopPropagation()}>
        <div className="welcome-logo">vemra&gt;</div>
        <h2 id="welcome-title">Welcome to Ostley</h2>
        <p className="welcome-lede">
          A native app for the whole development loop through Vemra — no environment changes, TDD + functional + visual validation by default, and a codebase the agent actually understands. Here's the mental model:
        </p>
        <ul className="welcome-concepts">
          {PRODUCT_CONCEPTS.map((c) => (
            <li key={c.title} className="welcome-concept">
              <span className="welcome-icon" aria-hidden="true">{c.icon}</span>
              <div><strong>{c.title}</strong><p>{c.body}</p></div>
            </li>
          ))}
        </ul>
        <button type="button" className="primary welcome-go" autoFocus onClick={close}>Start building</button>
      </div>
    </div>
  );
}
