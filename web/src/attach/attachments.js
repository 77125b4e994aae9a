// Attachments of a message being written: what kind a file is, the drafts the composers hold, the
// limits a message must keep, and the form the back end receives.
import { newRequestId } from "../tasks/taskCommands.js";

export const MB = 1048576;

/** Largest single file per kind, in MB. */
export const KIND_LIMIT_MB = Object.freeze({ image: 10, document: 50, video: 500, audio: 100, file: 100 });
/** Bytes carried inside the message (pasted or dropped data) are kept smaller than picked files. */
export const PASTED_LIMIT_MB = 100;
export const MAX_FILES = 20;
export const MAX_IMAGES = 10;
export const MAX_VIDEOS = 1;
export const MAX_TOTAL_MB = 1024;

const EXTENSION_KINDS = {
  image: "png jpg jpeg gif webp heic heif",
  document:
    "pdf docx doc docm xlsx xlsm xls pptx pptm csv tsv md markdown txt json yaml yml log py ts tsx js jsx mjs rs go rb php " +
    "java kt swift c h cpp cs sh sql html css vue svelte toml xml",
  video: "mp4 mov webm m4v mkv",
  audio: "mp3 wav m4a ogg flac aac",
};
const KIND_OF_EXTENSION = new Map(
  Object.entries(EXTENSION_KINDS).flatMap(([kind, list]) => list.split(" ").map((ext) => [ext, kind])),
);

/**
 * The kind of an attachment: from its MIME type when that says enough, else from its extension.
 * @returns {"image" | "document" | "video" | "audio" | "file"}
 */
export function attachmentKind(name, mime) {
  const type = String(mime ?? "").toLowerCase();
  const major = type.split("/")[0];
  if (major === "image" || major === "video" || major === "audio") return major;
  if (type === "application/pdf" || major === "text") return "document";
  const base = String(name ?? "");
  const dot = base.lastIndexOf(".");
  if (dot < 0) return "file";
  return KIND_OF_EXTENSION.get(base.slice(dot + 1).toLowerCase()) ?? "file";
}

/** The last segment of a path of either separator, else the whole path. */
export function pathBaseName(path) {
  return String(path).split(/[\\/]/).pop() || String(path);
}

/** Drafts for files picked or dropped from disk: the back end reads them from their path. */
export function draftsFromPaths(paths) {
  return paths.map((path) => {
    const name = pathBaseName(path);
    return { id: newRequestId(), name, klass: attachmentKind(name, ""), mime: "", size: 0, path };
  });
}

function screenshotName(mime) {
  const stamp = new Date().toISOString().replace(/[:.]/g, "-");
  let subtype = String(mime ?? "").split("/")[1] ?? "";
  if (subtype === "jpeg") subtype = "jpg";
  return "screenshot-" + stamp + "." + (subtype || "bin");
}

const BASE64_CHUNK = 0x8000;

function base64Of(bytes) {
  let binary = "";
  for (let at = 0; at < bytes.length; at += BASE64_CHUNK) {
    binary += String.fromCharCode.apply(null, bytes.subarray(at, at + BASE64_CHUNK));
  }
  return btoa(binary);
}

function previewOf(file, klass) {
  if (klass !== "image" || typeof URL.createObjectURL !== "function") return undefined;
  try {
    return URL.createObjectURL(file);
  } catch {
    return undefined;
  }
}

/**
 * Drafts for pasted or dropped data: the bytes travel inside the message.
 * @param {ArrayLike<File>} files
 */
export async function draftsFromFiles(files) {
  const drafts = [];
  for (const file of Array.from(files)) {
    const mime = file.type ?? "";
    const name = file.name || screenshotName(mime);
    const klass = attachmentKind(name, mime);
    // Data over the pasted-file limit is always refused, so its bytes are not read at all.
    const dataB64 = file.size > PASTED_LIMIT_MB * MB ? "" : base64Of(new Uint8Array(await file.arrayBuffer()));
    const draft = { id: newRequestId(), name, klass, mime, size: file.size, dataB64 };
    const preview = previewOf(file, klass);
    if (preview) draft.preview = preview;
    drafts.push(draft);
  }
  return drafts;
}

/** The first reason a message's attachments can't go as they are, or null. */
export function attachmentProblem(drafts) {
  for (const draft of drafts) {
    const limit = KIND_LIMIT_MB[draft.klass] ?? KIND_LIMIT_MB.file;
    if (draft.size > limit * MB) return draft.name + ": " + draft.klass + " limit " + limit + " MB exceeded";
    if (draft.dataB64 !== undefined && draft.size > PASTED_LIMIT_MB * MB) {
      return draft.name + ": pasted files are limited to " + PASTED_LIMIT_MB + " MB — drag the file in or use the paperclip";
    }
  }
  const count = (klass) => drafts.filter((draft) => draft.klass === klass).length;
  if (drafts.length > MAX_FILES) return "At most " + MAX_FILES + " files per message";
  if (count("image") > MAX_IMAGES) return "At most " + MAX_IMAGES + " images per message";
  if (count("video") > MAX_VIDEOS) return "At most " + MAX_VIDEOS + " video per message";
  const total = drafts.reduce((sum, draft) => sum + (draft.size || 0), 0);
  if (total > MAX_TOTAL_MB * MB) return "At most " + MAX_TOTAL_MB + " MB per message";
  return null;
}

/** The attachments as the back end takes them: a path, or a name with the bytes. */
export function attachmentsForWire(drafts) {
  return drafts.map((draft) => (draft.path ? { path: draft.path } : { name: draft.name, dataB64: draft.dataB64 ?? "" }));
}

/** Gives back the object URLs of the drafts' image previews. */
export function releasePreviews(drafts) {
  for (const draft of drafts) {
    if (draft.preview && typeof URL.revokeObjectURL === "function") URL.revokeObjectURL(draft.preview);
  }
}

export function sizeLabel(bytes) {
  if (bytes >= MB) return (bytes / MB).toFixed(1) + " MB";
  return Math.max(1, Math.round(bytes / 1024)) + " KB";
}

export function attachmentChipLabel(draft) {
  const parts = [draft.name, draft.klass];
  if (draft.size) parts.push(sizeLabel(draft.size));
  return parts.join(" · ");
}
