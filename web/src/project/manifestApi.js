// The architecture manifest's commands: each runs the maker's tooling in the folder and answers its
// exit code and output ({code, out, err}).
import { callCommand } from "../bridge/index.js";

const run = (answer) => (answer && typeof answer === "object" ? answer : {});

export const manifestApi = {
  show: (cwd) => callCommand("manifest_show", { cwd }).then(run),
  proposals: (cwd) => callCommand("manifest_proposals", { cwd }).then(run),
  confirm: (cwd, field) => callCommand("manifest_confirm", { cwd, field }).then(run),
};
