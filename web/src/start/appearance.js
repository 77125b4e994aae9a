// The appearance is applied before the first paint, so a dark page never flashes light.

export const PREFERENCES_KEY = "nestrel-ostley.v2";
const APPEARANCES = ["system", "light", "dark", "high-contrast"];

/**
 * The stored appearance preference; anything unreadable or unknown counts as "system".
 * @param {{getItem(key: string): string | null} | undefined} storage
 */
export function storedAppearance(storage) {
  try {
    const prefs = JSON.parse(storage?.getItem(PREFERENCES_KEY) ?? "null");
    const value = prefs && typeof prefs === "object" && !Array.isArray(prefs) ? prefs.appearance : undefined;
    return APPEARANCES.includes(value) ? value : "system";
  } catch {
    return "system";
  }
}

/**
 * Marks the document root with the theme: no attribute for "system", else data-theme.
 * @param {HTMLElement} root
 * @param {string} appearance
 */
export function applyAppearance(root, appearance) {
  if (appearance === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", appearance);
}

// The system's preferences, in the order they decide: more contrast wins over a light scheme.
const SYSTEM_QUERIES = [["(prefers-contrast: more)", "high-contrast"], ["(prefers-color-scheme: light)", "light"]];

/**
 * The theme the system asks for: high-contrast, light, or dark when it asks for neither.
 * @param {(query: string) => boolean} matches
 */
export function systemTheme(matches) {
  return SYSTEM_QUERIES.find(([query]) => matches(query))?.[1] ?? "dark";
}

/**
 * Keeps `data-system-theme` on the root in step with the system's preferences, so that each
 * theme's colours are written once: the theme rules read it while `data-theme` is absent (the
 * "system" appearance). Answers the function that stops following.
 * @param {HTMLElement} root
 * @param {(query: string) => MediaQueryList} [matchMedia]
 */
export function followSystemTheme(root, matchMedia = globalThis.matchMedia?.bind(globalThis)) {
  if (typeof matchMedia !== "function") {
    root.setAttribute("data-system-theme", "dark");
    return () => {};
  }
  const lists = SYSTEM_QUERIES.map(([query]) => [query, matchMedia(query)]);
  const apply = () => root.setAttribute("data-system-theme", systemTheme((query) => Boolean(lists.find(([q]) => q === query)?.[1].matches)));
  apply();
  for (const [, list] of lists) list.addEventListener?.("change", apply);
  return () => {
    for (const [, list] of lists) list.removeEventListener?.("change", apply);
  };
}

/**
 * The native window theme for an appearance: null follows the system.
 * @param {string} appearance
 * @returns {"light" | "dark" | null}
 */
export function windowThemeFor(appearance) {
  if (appearance === "light") return "light";
  if (appearance === "dark" || appearance === "high-contrast") return "dark";
  return null;
}
