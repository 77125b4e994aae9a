// A path a link in rendered text named, as a path of the folder it lies in.
import { isInsideFolder, normalizePath } from "../tasks/projects.js";

/** The path with the folder's own path taken off its front (and a leading "./"). */
export function folderRel(path, folder) {
  const own = normalizePath(path);
  const base = normalizePath(folder);
  if (base && own.startsWith(base + "/")) return own.slice(base.length + 1);
  return own.replace(/^\.\//, "");
}

/** The path as a path of the first of the folders that holds it (a relative path stays as it is). */
export function relInFolders(path, ...folders) {
  const holder = folders.find((folder) => folder && isInsideFolder(path, folder) && normalizePath(path) !== normalizePath(folder));
  return folderRel(path, holder ?? "");
}
