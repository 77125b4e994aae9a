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
