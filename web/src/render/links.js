// Where a click on a link in rendered text goes: a file of the project, a local preview, the
// user's browser or mail program, or nowhere.

const LOCAL_BARE = /^(?:localhost|[a-z0-9-]+(?:\.[a-z0-9-]+)*\.localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\]):\d+(?:[/?#]|$)/i;
const IGNORED_SCHEMES = ["javascript", "vbscript", "data", "blob", "about", "tel", "sms", "callto", "facetime"];
const SCHEME = /^([a-z0-9+.-]+):(?!\d+(?::\d+)?(?:[/?#]|$))/i;
const LOCAL_HOSTS = ["localhost", "127.0.0.1", "[::1]", "0.0.0.0"];
const LINE_SUFFIX = /(?::(\d+)(?::\d+)?|#L(\d+)(?:-L?\d+)?)$/;

function isLocalHost(host) {
  const h = host.toLowerCase();
  return LOCAL_HOSTS.includes(h) || h.endsWith(".localhost");
}

function decodeOr(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** Joins a relative path to a base folder, resolving "." and "..". */
export function resolvePath(base, path) {
  if (path.startsWith("/") || /^[a-z]:[\\/]/i.test(path) || !base) return normalise(path);
  return normalise(base.replace(/\/+$/, "") + "/" + path);
}

function normalise(path) {
  const absolute = path.startsWith("/");
  const drive = /^[a-z]:[\\/]/i.test(path);
  const out = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (out.length && out[out.length - 1] !== "..") out.pop();
      else if (!absolute && !drive) out.push("..");
      continue;
    }
    out.push(part);
  }
  if (drive) return out.join("/");
  return (absolute ? "/" : "") + out.join("/");
}

function fileTarget(text, basePath) {
  let rest = text;
  let line = null;
  const m = LINE_SUFFIX.exec(rest);
  if (m) {
    const n = Number(m[1] ?? m[2]);
    if (n > 0) line = n;
    rest = rest.slice(0, m.index);
  }
  const cut = rest.search(/[?#]/);
  if (cut >= 0) rest = rest.slice(0, cut);
  rest = decodeOr(rest).replace(/^\.\//, "");
  if (!rest) return null;
  return { kind: "file", path: resolvePath(basePath, rest), line };
}

/**
 * @param {string} href
 * @param {string} [basePath]  the folder of the Markdown file shown
 * @returns {{kind: "file", path: string, line: number | null} | {kind: "preview" | "external" | "mailto", url: string} | null}
 */
export function classifyLink(href, basePath = "") {
  let text = String(href ?? "").trim();
  if (!text || text.startsWith("#")) return null;
  if (LOCAL_BARE.test(text)) text = "http://" + text;
  const scheme = SCHEME.exec(text)?.[1]?.toLowerCase();
  if (scheme) {
    if (IGNORED_SCHEMES.includes(scheme)) return null;
    if (scheme === "http" || scheme === "https") {
      let url;
      try {
        url = new URL(text);
      } catch {
        return null;
      }
      return { kind: isLocalHost(url.hostname) ? "preview" : "external", url: url.href };
    }
    if (scheme === "mailto") return { kind: "mailto", url: text };
    if (scheme === "file") return fileTarget(text.replace(/^file:\/\/(?:localhost)?/i, ""), basePath);
    return null;
  }
  return fileTarget(text, basePath);
}
