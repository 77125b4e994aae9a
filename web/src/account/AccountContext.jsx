import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import { callCommand } from "../bridge/index.js";
import { summarizeAccount } from "./accountSummary.js";
import { signinCode } from "./signinErrors.js";

const nothing = () => {};

// A task window, and anything outside the main page, sees no account and no actions.
export const DEFAULT_ACCOUNT = Object.freeze({
  signedIn: false,
  info: null,
  error: null,
  signIn: nothing,
  signOut: async () => {},
});

export const AccountContext = createContext(DEFAULT_ACCOUNT);

export function useAccount() {
  return useContext(AccountContext);
}

/**
 * The account shared by the page: the summary of the stored key's account, read again whenever the
 * stored flag, the shown prefix or the gateway changes; an answer for an older change is dropped.
 */
export function AccountProvider({ creds, onSignIn, onSignedOut, children }) {
  const [stored, prefix, url] = Array.isArray(creds) ? creds : [false, "", ""];
  const signedIn = stored === true;
  const [state, setState] = useState({ info: null, error: null });
  const latest = useRef(0);

  useEffect(() => {
    const ticket = ++latest.current;
    setState({ info: null, error: null });
    if (!signedIn) return;
    callCommand("account_fetch", {}).then(
      (result) => ticket === latest.current && setState({ info: summarizeAccount(result), error: null }),
      (failure) => ticket === latest.current && setState({ info: null, error: signinCode(failure) ?? "unknown" }),
    );
  }, [signedIn, prefix, url]);

  const signIn = useCallback(() => onSignIn?.(), [onSignIn]);
  const signOut = useCallback(async () => {
    const result = await callCommand("signout", {});
    const note = typeof result?.note === "string" ? result.note : "";
    onSignedOut?.(note, result?.revoked === true);
  }, [onSignedOut]);

  const value = useMemo(
    () => ({ signedIn, info: state.info, error: state.error, signIn, signOut }),
    [signedIn, state, signIn, signOut],
  );
  return <AccountContext.Provider value={value}>{children}</AccountContext.Provider>;
}
