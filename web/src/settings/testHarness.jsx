// What the Settings tests share: the page's preference and credential context around a view.
import { useCallback, useState } from "react";
import { OstleyProviders } from "../shell/OstleyContext.jsx";
import { readPrefs, setPrefs as writePrefs } from "../shell/prefs.js";

export const SIGNED_IN = [true, "vmr_ab12cd34ef…", "https://gateway.example"];

export function WithPrefs({ creds = SIGNED_IN, signedOut, onCreds, children }) {
  const [prefs, setState] = useState(readPrefs);
  const [shown, setShown] = useState(creds);
  const setPrefs = useCallback((partial) => {
    const next = writePrefs(partial);
    setState(next);
    return next;
  }, []);
  const setCreds = useCallback((next) => {
    setShown(next);
    onCreds?.(next);
  }, [onCreds]);
  const navigation = { route: { name: "settings" }, go: () => {}, newTask: () => {} };
  return (
    <OstleyProviders navigation={navigation} prefs={{ prefs, setPrefs, creds: shown, setCreds, signedOut }} projects={{}}>
      {children}
    </OstleyProviders>
  );
}
