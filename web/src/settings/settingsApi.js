// The Settings page's commands, each named once, with their answers in the shape the cards use.
import { callCommand, setWindowTheme } from "../bridge/index.js";

export const settingsApi = {
  /** The user settings the back end keeps in settings.json. */
  settings: () => callCommand("get_ostley_settings", {}),
  saveSettings: (settings) => callCommand("set_ostley_settings", { settings }),
  /** `[stored, prefix, gateway]` of the saved key. */
  credentialsStatus: () => callCommand("credentials_status", {}),
  saveCredentials: (key, url) => callCommand("save_credentials", { key, url }),
  clearCredentials: () => callCommand("clear_credentials", {}),
  voicePrefs: (style, language) => callCommand("voice_prefs_put", { style, language }),
  /** The agent's profile command; answers `{code, out, err}`. */
  profile: (args) => callCommand("explain_profile", { args }),
  windowTheme: (theme) => setWindowTheme(theme),
};
