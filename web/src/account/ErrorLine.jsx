import { InlineCode } from "../render/InlineCode.jsx";
import { keyringFailure } from "./signinErrors.js";

/** An error text under a card: a keyring that can't be reached is said in words, its own text in the details. */
export function ErrorLine({ text, className = "error" }) {
  const keyring = keyringFailure(text);
  if (!keyring) return <p className={className}><InlineCode text={text} /></p>;
  return (
    <div className={className + " keyring-error"} role="alert">
      <p>{keyring.summary}</p>
      <details><summary>Details</summary><p className="mono">{keyring.detail}</p></details>
    </div>
  );
}
