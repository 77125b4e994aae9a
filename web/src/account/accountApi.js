// The account's commands, each named once, with their answers in the shape the screens use.
// (The sign-in flow and the guide's facts name theirs in signInFlow.js and guideStore.js, which take
// the bridge's call as given so that their tests can answer it; the screens reach them here.)
import { callCommand } from "../bridge/index.js";
import { summarizeAccount } from "./accountSummary.js";
import { loadProjects } from "../tasks/projects.js";
import { loadGuideFacts } from "./guideStore.js";
import { createSignInFlow } from "./signInFlow.js";

export const accountApi = {
  /** `[stored, prefix, gateway]` of the saved key, as the back end answers it. */
  credentialsStatus: () => callCommand("credentials_status", {}),
  saveCredentials: (key, url) => callCommand("save_credentials", { key, url }),
  /** Takes key and gateway from nestrelctl's configuration; answers the new credential status. */
  importCliConfig: () => callCommand("import_nestrelctl_config", {}),
  /** Routes the terminal tools through the service; answers their output. */
  routeCli: () => callCommand("route_cli_through_nestrel", {}).then((text) => (typeof text === "string" ? text.trim() : "")),
  /** The summary of the stored key's account. */
  account: () => callCommand("account_fetch", {}).then(summarizeAccount),
  /** Signs out; answers the note to show and whether the device was revoked. */
  signOut: () => callCommand("signout", {}).then((result) => ({ note: typeof result?.note === "string" ? result.note : "", revoked: result?.revoked === true })),
  /** Clones a repository; answers the folder. */
  clone: (url) => callCommand("clone_repo", { url }),
  /** The sign-in flow, telling `onPhase` each phase it reaches. */
  signInFlow: (onPhase) => createSignInFlow(callCommand, onPhase),
  /** What the Getting started guide finds done: a key, projects, sessions. */
  guideFacts: () => loadGuideFacts(callCommand, loadProjects),
};
