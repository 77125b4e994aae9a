// The page's shared state in three parts, so that a change of one redraws only the views that read
// it: where the user is (navigation), their settings (preferences and the saved key's facts), and
// the projects with their session history.
import { createContext, useContext } from "react";

export const NavigationContext = createContext(null);
export const PrefsContext = createContext(null);
export const ProjectsContext = createContext(null);

const NAVIGATION_KEYS = ["route", "go", "newTask", "focusTick", "searchOpen", "setSearchOpen", "newProjectOpen", "setNewProjectOpen"];
const PREFS_KEYS = ["prefs", "setPrefs", "creds", "setCreds", "signedOut"];
const PROJECTS_KEYS = ["project", "history", "historyFeed"];

function read(context, name) {
  const value = useContext(context);
  if (!value) throw new Error(name + " outside <OstleyProviders>");
  return value;
}

/** `{route, go, newTask, focusTick, searchOpen, setSearchOpen, newProjectOpen, setNewProjectOpen}` */
export const useNavigation = () => read(NavigationContext, "useNavigation");
/** `{prefs, setPrefs, creds, setCreds, signedOut}`: `signedOut` returns the page to sign-in after the key was cleared */
export const usePrefs = () => read(PrefsContext, "usePrefs");
/** `{project, history, historyFeed}`: the projects store and the session history (null until read) with its paging */
export const useProjects = () => read(ProjectsContext, "useProjects");

const pick = (value, keys) => Object.fromEntries(keys.filter((k) => k in value).map((k) => [k, value[k]]));

/**
 * The three parts, each given whole (`navigation`, `prefs`, `projects`), or taken from one flat
 * object `value` (what a test or a small shell has at hand).
 */
export function OstleyProviders({ value, navigation, prefs, projects, children }) {
  const nav = navigation ?? pick(value ?? {}, NAVIGATION_KEYS);
  const settings = prefs ?? pick(value ?? {}, PREFS_KEYS);
  const store = projects ?? pick(value ?? {}, PROJECTS_KEYS);
  return (
    <NavigationContext.Provider value={nav}>
      <PrefsContext.Provider value={settings}>
        <ProjectsContext.Provider value={store}>{children}</ProjectsContext.Provider>
      </PrefsContext.Provider>
    </NavigationContext.Provider>
  );
}
