// What a shell command would do beyond its own folder: its dangerous stretches, the network hosts
// it reaches, the environment variables it sets and the paths that may lie outside the workspace.

const REST = "[^;&|\\n]*";
const AT_WORD = "(?:^|(?<=[\\s;&|(]))";
const DANGER_PATTERNS = [
  ["force-pushes", new RegExp(`git\\s+push(?=${REST}(?:--force|--force-with-lease| -f| \\+[^\\s;&|]))${REST}`, "g")],
  ["discards changes", new RegExp(`git reset --hard${REST}`, "g")],
  ["deletes untracked files", new RegExp(`git clean -[A-Za-z]*f${REST}`, "g")],
  ["discards changes", new RegExp(`git (?:checkout|restore) (?:-- |\\.)${REST}`, "g")],
  ["deletes", new RegExp(`${AT_WORD}(?:\\\\?(?:/[\\w.-]+)*/)?(?:rm|rmdir|shred|unlink) ${REST}`, "g")],
  ["deletes", new RegExp(`find(?=${REST} -delete)${REST}`, "g")],
  ["deletes data", /(?:drop table|drop database|drop schema|truncate table|delete from)[^;'"\n]*/gi],
  ["runs as root", new RegExp(`${AT_WORD}sudo\\b`, "g")],
  ["runs downloaded code", new RegExp(`(?:curl|wget)${REST}\\|\\s*(?:sudo\\s+)?(?:sh|bash|zsh)\\b`, "g")],
  ["stops processes", new RegExp(`${AT_WORD}(?:kill|pkill|killall) ${REST}`, "g")],
  ["changes permissions", new RegExp(`(?:chmod|chown) -R${REST}`, "g")],
  ["overwrites a disk", new RegExp(`(?:\\bmkfs\\S*|\\bdd(?=${REST}of=))${REST}`, "g")],
  ["overwrites", /(?<![>&\d])>(?![>&])\s*(?!\/dev\/null(?![^\s;&|]))[^\s;&|]+/g],
];

export const DANGER_PHRASES = {
  deletes: "deletes files",
  "deletes data": "deletes database data",
  "force-pushes": "force-pushes git history",
  "discards changes": "discards uncommitted changes",
  "runs as root": "runs with root privileges",
  "changes permissions": "changes permissions recursively",
  overwrites: "overwrites a file",
};

/** The command cut into plain and dangerous segments, with the danger words in order. */
export function dangerSegments(command) {
  const stretches = [];
  for (const [word, pattern] of DANGER_PATTERNS) {
    for (const match of command.matchAll(pattern)) {
      const text = match[0].replace(/\s+$/, "");
      if (text) stretches.push({ start: match.index, end: match.index + text.length, word });
    }
  }
  stretches.sort((a, b) => a.start - b.start || b.end - a.end);
  const taken = [];
  for (const s of stretches) if (!taken.length || s.start >= taken[taken.length - 1].end) taken.push(s);
  const segments = [];
  let at = 0;
  for (const s of taken) {
    if (s.start > at) segments.push({ text: command.slice(at, s.start) });
    segments.push({ text: command.slice(s.start, s.end), danger: s.word });
    at = s.end;
  }
  if (at < command.length || !segments.length) segments.push({ text: command.slice(at) });
  const dangers = [...new Set(taken.map((s) => s.word))];
  return { segments, dangers };
}

const DOTTED = /^[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+$/;
const unquote = (t) => t.replace(/^['"]|['"]$/g, "");

export function networkHosts(command) {
  const hosts = [];
  for (const m of command.matchAll(/[A-Za-z][A-Za-z0-9+.-]*:\/\/(?:[^@/\s]+@)?([^/:\s?#'"]+)/g)) hosts.push(m[1]);
  for (const part of command.split(/[;&|\n]+/)) {
    const words = part.trim().split(/\s+/).map(unquote);
    const tool = words[0];
    if (["ssh", "scp", "rsync", "sftp"].includes(tool)) {
      const args = words.slice(1).filter((w) => w && !w.startsWith("-"));
      for (const arg of args) {
        const m = /^(?:[^@\s]+@)?([^:\s]+)(:.*)?$/.exec(arg);
        if (m && (arg.includes("@") || m[2] !== undefined) && DOTTED.test(m[1])) hosts.push(m[1]);
      }
      if ((tool === "ssh" || tool === "sftp") && args[0] && DOTTED.test(args[0])) hosts.push(args[0]);
    }
    if (tool === "git" && ["push", "pull", "fetch", "clone", "ls-remote"].includes(words[1])) {
      const arg = words.slice(2).find((w) => w && !w.startsWith("-"));
      if (arg === undefined) hosts.push("git remote (default)");
      else if (!arg.includes("://") && !arg.includes("@")) hosts.push("git remote " + arg);
    }
  }
  return [...new Set(hosts)];
}

export function environmentNames(command, env) {
  const names = [];
  const assign = /(?:^|[;&|(\n]|\bexport\s+|\benv\s+)\s*((?:[A-Za-z_][A-Za-z0-9_]*=\S*\s*)+)/g;
  for (const m of command.matchAll(assign)) {
    for (const pair of m[1].trim().split(/\s+/)) {
      const name = /^([A-Za-z_][A-Za-z0-9_]*)=/.exec(pair);
      if (name) names.push(name[1]);
    }
  }
  if (env && typeof env === "object" && !Array.isArray(env)) names.push(...Object.keys(env));
  return [...new Set(names)];
}

const SAFE_DEVICES = new Set(["/dev/null", "/dev/stdout", "/dev/stderr"]);

export function isOutsidePath(path) {
  if (!path || SAFE_DEVICES.has(path)) return false;
  if (/^(?:\/|~|\$HOME|\$\{HOME)/.test(path)) return true;
  let depth = 0;
  for (const part of path.split("/")) {
    if (part === "..") depth--;
    else if (part !== "." && part !== "") depth++;
    if (depth < 0) return true;
  }
  return false;
}

export function outsideTokens(command) {
  return command.split(/[\s;&|()'"<>=`]+/).filter((t) => t && !/^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(t) && isOutsidePath(t));
}
