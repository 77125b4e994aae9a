// The stored appearance on the document's root before the first frame is drawn, as
// src/start/appearance.js sets it (the page's script sets it again, and follows the system from
// then on): data-theme for a chosen appearance, else data-system-theme from the system's
// preferences, contrast first. A plain script, which the page's bundle cannot be.
(function () {
  var root = document.documentElement;
  var appearance = "system";
  try {
    var prefs = JSON.parse(globalThis.localStorage.getItem("nestrel-ostley.v2") || "null");
    var value = prefs && typeof prefs === "object" && !Array.isArray(prefs) ? prefs.appearance : undefined;
    if (["system", "light", "dark", "high-contrast"].indexOf(value) >= 0) appearance = value;
  } catch (error) {
    appearance = "system";
  }
  if (appearance !== "system") root.setAttribute("data-theme", appearance);
  var matches = function (query) {
    try {
      return Boolean(globalThis.matchMedia && globalThis.matchMedia(query).matches);
    } catch (error) {
      return false;
    }
  };
  var system = matches("(prefers-contrast: more)") ? "high-contrast" : matches("(prefers-color-scheme: light)") ? "light" : "dark";
  root.setAttribute("data-system-theme", system);
})();
