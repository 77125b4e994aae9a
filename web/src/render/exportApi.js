// Saving rendered work as files of the project (or where the user chose): the export commands.
import { callCommand } from "../bridge/index.js";

const written = (p) => String(p ?? "");

export const exportApi = {
  /** Writes a document (HTML or Markdown); answers the path written. A path outside the project is confirmed in the save dialog. */
  doc: (root, path, content, overwrite) => callCommand("export_doc", { root, kind: "doc", path, content, overwrite }).then(written),
  /** Writes a standalone SVG; answers the path written. */
  svg: (root, path, content, overwrite) => callCommand("export_doc", { root, kind: "svg", path, content, overwrite }).then(written),
  /** Writes a PNG given as base64; answers the path written. */
  png: (root, path, data, overwrite) => callCommand("export_png", { root, path, data, overwrite }).then(written),
};
