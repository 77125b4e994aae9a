import { platformWords } from "./platformWords.js";
import { SERVICE_KEY_PREFIX, SITE_URL } from "./service.js";

export const KNOWN_SIGNIN_CODES = ["expired", "denied", "network", "keychain", "timeout", "unavailable", "invalid_grant",
  "rate_limited", "bind_failed", "busy", "server", "cancelled", "unauthorized", "no_nestrelctl", "bad_gateway_url"];

/** The text of a rejection: an error's message, else its string form. */
export function failureText(failure) {
  return failure instanceof Error ? failure.message : String(failure);
}

/** The sign-in code at the start of an error text, "unknown" for an unknown one, null for none. */
export function signinCode(failure) {
  const m = /^signin:([a-z_]+)/.exec(failureText(failure));
  if (!m) return null;
  return KNOWN_SIGNIN_CODES.includes(m[1]) ? m[1] : "unknown";
}

/** The eight hex characters of " prefix=…:" in a keychain failure, else "". */
export function keychainPrefix(failure) {
  return / prefix=([0-9a-f]{8}):/.exec(failureText(failure))?.[1] ?? "";
}

export function maskedKey(publicPrefix) {
  return publicPrefix ? `${SERVICE_KEY_PREFIX}${publicPrefix}_…` : `${SERVICE_KEY_PREFIX}…`;
}

const TEXTS = {
  expired: ["Code expired", "The sign-in request expired before it was approved.", "Get a new code"],
  denied: ["Request denied on the web", "The request was denied in the browser, or sign-in isn't enabled for your organization yet.", "Try again"],
  network: ["Can't reach Vemra", "Check your internet connection or the server address, then try again.", "Try again"],
  timeout: ["Sign-in timed out", "Nothing came back from the browser in time.", "Try again"],
  unavailable: ["Sign-in isn't available", "This Vemra server doesn't offer browser sign-in. Paste a key instead.", "Paste a key"],
  invalid_grant: ["Sign-in didn't complete", "That approval can't be used any more. Start sign-in again.", "Start again"],
  rate_limited: ["Too many attempts", "Wait a minute, then try again.", "Try again"],
  busy: ["Already signing in", "A sign-in is already waiting for approval. Finish or cancel it first.", "Try again"],
  server: ["Vemra had a problem", "The server returned an error. Try again in a moment.", "Try again"],
  unauthorized: ["Key not accepted", "That key was revoked or isn't valid. Sign in again.", "Try again"],
  no_nestrelctl: ["nestrelctl isn't installed", `Install it from ${SITE_URL} → Download, then try again.`, "Try again"],
  bad_gateway_url: ["That server address isn't allowed", "Ostley only signs in over https:// (or http:// to this computer, for a local gateway). Check the server address.", "Try again"],
  unknown: ["Something went wrong", "Sign-in didn't finish. Try again, or paste a key instead.", "Try again"],
};

export function signinErrorText(code, words = platformWords()) {
  if (code === "keychain") {
    return {
      title: "Couldn't save your key",
      body: `You're signed in, but the key couldn't be written to ${words.store}. Try again, or copy it and paste it later.`,
      retry: "Try again",
    };
  }
  if (code === "bind_failed") {
    return {
      title: "Couldn't open a local port",
      body: `Ostley couldn't listen for the browser on ${words.device}. Use a code instead.`,
      retry: "Use a code instead",
    };
  }
  const [title, body, retry] = TEXTS[code] ?? TEXTS.unknown;
  return { title, body, retry };
}

/** "Signed in as …" or "Account created for …" from a sign-in result. */
export function successLabel(result) {
  const account = result?.account && typeof result.account === "object" ? result.account : {};
  const org = result?.org && typeof result.org === "object" ? result.org : {};
  const email = typeof account.email === "string" && account.email ? account.email : "";
  const label = account.new === true ? "Account created for " + (email || "you") : "Signed in as " + (email || "your account");
  return typeof org.name === "string" && org.name ? `${label} (${org.name})` : label;
}

/** The folder named by a clone refused with "EXISTS:", a drive-letter colon included. */
export function existingCloneFolder(text) {
  const m = /^EXISTS:(.*?):a folder already exists at /s.exec(text);
  return m ? m[1] : null;
}

// The credential store's own texts when the Secret Service cannot be reached or stays locked.
const STORE_UNREACHABLE = "Couldn't access platform secure storage: ";

/**
 * A failure to store the key because the system keyring is locked or missing, in words, with the
 * store's own text kept as the detail; null for any other failure.
 */
export function keyringFailure(text, words = platformWords()) {
  const raw = String(text ?? "");
  if (words.kind !== "linux" || !raw.includes(STORE_UNREACHABLE)) return null;
  return {
    summary: "Ostley couldn't reach your system keyring: it is locked or missing. Unlock it, or start a Secret Service " +
      "such as GNOME Keyring, then try again.",
    detail: raw,
  };
}
