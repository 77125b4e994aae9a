import { createContext, useContext } from "react";

export const OstleyContext = createContext(null);

/** The page context: route, navigation, preferences, credentials and the stores. */
export function useOstley() {
  const value = useContext(OstleyContext);
  if (!value) throw new Error("useOstley outside <OstleyProvider>");
  return value;
}
