// Reading a workspace file as the preview pane's viewer reads it, for views that want its text.
import { callCommand } from "../bridge/index.js";
import { dataUrlText } from "./paneLogic.js";

/** A text artifact of the workspace; "" when it cannot be read. A relative path is taken in `cwd`. */
export async function readArtifactText(cwd, path) {
  const full = String(path).startsWith("/") ? path : cwd.replace(/\/+$/, "") + "/" + String(path).replace(/^\.\//, "");
  try {
    const answer = await callCommand("read_artifact", { cwd, path: full });
    return dataUrlText(answer?.data_url);
  } catch {
    return "";
  }
}
