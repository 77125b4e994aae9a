import { createContext, useCallback, useContext, useMemo } from "react";
import { useRead } from "../bridge/useRead.js";
import { accountApi } from "./accountApi.js";
import { SITE_URL, siteFor } from "./service.js";
import { signinCode } from "./signinErrors.js";

const nothing = () => {};
const NO_ACCOUNT = Object.freeze({ info: null, error: null });

// A task window, and anything outside the main page, sees no account and no actions.
export const DEFAULT_ACCOUNT = Object.freeze({
  signedIn: false,
  info: null,
  error: null,
  site: SITE_URL,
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
  // The account pages are those of the service the key is for.
  const site = signedIn ? siteFor(url) : SITE_URL;
  // The failure is kept as its sign-in code, which the account card words itself.
  const read = useRead(signedIn && [prefix, url], () => accountApi.account().then(
    (info) => ({ info, error: null }),
    (failure) => ({ info: null, error: signinCode(failure) ?? "unknown" }),
  ), { fallback: NO_ACCOUNT });
  const state = read.value;

  const signIn = useCallback(() => onSignIn?.(), [onSignIn]);
  const signOut = useCallback(async () => {
    const { note, revoked } = await accountApi.signOut();
    onSignedOut?.(note, revoked, site);
  }, [onSignedOut, site]);

  const value = useMemo(
    () => ({ signedIn, info: state.info, error: state.error, site, signIn, signOut }),
    [signedIn, state, site, signIn, signOut],
  );
  return <AccountContext.Provider value={value}>{children}</AccountContext.Provider>;
}
