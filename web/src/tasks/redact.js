// Secrets are masked before a text enters the page's state, so a tool label, an output tail or a
// text handed on never shows one. Every repeated part of every pattern is bounded.
import { isSecretName } from "./secretNames.js";

export { isSecretName };
export const MASK = "••••";
const MASKED_KEY_LINE = `-----PRIVATE KEY ${MASK}-----`;
// The service's own key prefix (without its underscore), as the back end checks it.
export const SERVICE_KEY_PREFIX = "vmr_";

const TOKEN_PREFIXES = [
  SERVICE_KEY_PREFIX.slice(0, -1),
  "sk", "pk", "rk",
  "github_pat", "ghp", "gho", "ghu", "ghs", "ghr",
  "xoxb", "xoxp", "xoxa", "xoxr", "xoxs", "xoxo",
  "glpat", "glptt", "gldt",
  "npm",
  "hf",
  "shpat", "shpss", "shpca",
  "whsec",
  "dop", "doo",
  "sq0atp", "sq0csp",
  "pypi",
  "lin_api",
  "figd",
  "rubygems",
].sort((a, b) => b.length - a.length);

const SERVICE_TOKEN = new RegExp(`\\b(?:${TOKEN_PREFIXES.join("|")})[-_]([A-Za-z0-9_-]{8,})`, "g");

const WHOLE_TOKENS = [
  /\b[spr]k_(?:live|test)_[A-Za-z0-9]{8,}/g,
  /\b(?:AKIA|ASIA|AGPA|AIDA|AROA)[A-Z0-9]{12,}\b/g,
  /\bAIza[0-9A-Za-z_-]{16,}/g,
  /\bya29\.[0-9A-Za-z_-]{10,}/g,
  /\bSG\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,}/g,
  /\beyJ[A-Za-z0-9_-]{5,}\.eyJ[A-Za-z0-9_-]{1,}\.[A-Za-z0-9_-]+/g,
];

const PEM_BLOCK = /-----BEGIN [A-Z0-9 ]{0,40}PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z0-9 ]{0,40}PRIVATE KEY-----|$)/g;
const PEM_END = /-----END [A-Z0-9 ]{0,40}PRIVATE KEY-----/;
const BASE64_LINE = /^[A-Za-z0-9+/=]+\r?$/;

function wholeTokens(text) {
  let out = text.replace(PEM_BLOCK, MASKED_KEY_LINE);
  out = out.replace(SERVICE_TOKEN, (token, tail) => (/[0-9A-Z]/.test(tail) ? MASK : token));
  for (const pattern of WHOLE_TOKENS) out = out.replace(pattern, MASK);
  return out;
}

// A key whose beginning was cut off, as in an output tail: its base64 lines and end marker go.
function orphanKeyEnds(text) {
  if (!PEM_END.test(text)) return text;
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const m = PEM_END.exec(lines[i]);
    if (!m) continue;
    let first = i;
    while (first > 0 && BASE64_LINE.test(lines[first - 1])) first--;
    if (first === i) continue;
    const line = lines[i].slice(0, m.index) + MASKED_KEY_LINE + lines[i].slice(m.index + m[0].length);
    lines.splice(first, i - first + 1, line);
    i = first;
  }
  return lines.join("\n");
}

const VALUE = `(?:"[^"\\n]{0,1024}"|'[^'\\n]{0,1024}'|[^\\s"']{1,1024})`;
const NEAR = "[^\\n|;&]{0,200}?\\s";

function commandOption(words, options) {
  return new RegExp(`(\\b(?:${words})\\b${NEAR}(?:${options}))([\\s=]+)(?!-)${VALUE}`, "g");
}

// Each rule masks what its pattern matches, in this order. A rule may name a word that every match
// of it holds; over a text without that word it is not run (only where looking for the word costs
// less than the pattern's own search). A rule whose matches hold a word at a known distance from
// their start is tried only at the places before that word ("near").
const everywhere = (pattern, replacement, word) => (text) => (word === undefined || text.includes(word) ? text.replace(pattern, replacement) : text);
const near = (sticky, anchor, reach, replace) => (text) => replaceNear(text, sticky, anchor, reach, replace);

const CONTEXT_RULES = [
  // URL credentials: a scheme of at most 31 characters, then "://".
  near(/\b([a-z][a-z0-9+.-]{0,30}:\/\/[^\s:@/'"]{1,256}:)[^\s@'"]{1,256}@/iy, "://", 31, (_, head) => head + MASK + "@"),
  near(/\b([a-z][a-z0-9+.-]{0,30}:\/\/)[A-Za-z0-9_.~-]{16,256}@/iy, "://", 31, (_, head) => head + MASK + "@"),
  everywhere(/([?&](?:key|api_key|apikey|access_token|accesstoken|token|auth|sig|signature|client_secret|password|secret|x-amz-signature|x-amz-credential|x-amz-security-token|x-goog-signature)=)[^&\s'"#]+/gi, `$1${MASK}`, "="),
  everywhere(/\b((?:AccountKey|SharedAccessKey|SharedAccessSignature)=)[^;\s'"]+/g, `$1${MASK}`),
  everywhere(/\b((?:set-)?cookie[ \t]{0,4}:[ \t]{0,4})[^'"\n]+/gi, `$1${MASK}`),
  everywhere(/\b((?:x-)?(?:api-key|apikey|auth-token|authtoken|access-token|accesstoken)[ \t]{0,4}:[ \t]{0,4})[^\s'"]+/gi, `$1${MASK}`),
  everywhere(/\b(authorization[ \t]{0,4}:[ \t]{0,4})(?:(bearer|basic|token|bot)[ \t]+)?[^\s'"]+/gi,
    (_, head, scheme) => head + (scheme ? scheme + " " : "") + MASK),
  everywhere(/\b(Bearer|Basic|bearer|BEARER)\s+(?=[A-Za-z0-9._~+/=-]{0,4096}[0-9+/=])[A-Za-z0-9._~+/=-]{6,}/g, `$1 ${MASK}`),
  everywhere(commandOption("login", "-p|--password"), `$1$2${MASK}`),
  everywhere(commandOption("sshpass", "-p"), `$1$2${MASK}`),
  everywhere(commandOption("redis-cli|keydb-cli", "-a|--pass"), `$1$2${MASK}`),
  everywhere(commandOption("twine|htpasswd", "-p|--password"), `$1$2${MASK}`),
  everywhere(commandOption("sqlcmd", "-P"), `$1$2${MASK}`),
  everywhere(commandOption("gh\\s+secret\\s+set", "-b|--body"), `$1$2${MASK}`),
  everywhere(new RegExp(`(\\baws\\s+configure\\s+set\\s+(?=[\\w.-]{0,64}(?:secret|token|key))[\\w.-]{1,64}\\s*=?\\s*)${VALUE}`, "gi"), `$1${MASK}`),
  everywhere(new RegExp(`(\\becho\\s+)${VALUE}(\\s*\\|\\s*(?:docker|podman|nerdctl|oras|helm\\s+registry)\\s+login\\b[^\\n|;&]{0,200}--password-stdin)`, "g"), `$1${MASK}$2`, "--password-stdin"),
  everywhere(/\b(machine\s+\S{1,256}\s+login\s+\S{1,256}\s+password\s+)\S+/g, `$1${MASK}`),
  // Long options start at their two dashes.
  near(new RegExp(`(?<![\\w-])(--(?:[a-z0-9]{1,40}-){0,4}(?:password|passwd|secret|token|api-key|apikey|auth|auth-token|authtoken|access-token|accesstoken|client-secret|clientsecret|key))([= ])(?!-)${VALUE}`, "iy"),
    "--", 0, (_, option, sep) => option + sep + MASK),
  everywhere(/(\b(?:mysql|mysqldump|mysqladmin|mariadb)\b[^\n|;&]{0,200}?\s-p)[^\s-]\S*/g, `$1${MASK}`),
  everywhere(/((?:^|\s)(?:-u|--user)[\s=]+[^\s:'"]{1,256}:)(?!\/\/)(?!\d+(?:\s|$))[^\s'"]+/g, `$1${MASK}`, "-u"),
];

/**
 * The text with every match of a sticky pattern replaced, as a global replace would do, when each
 * match holds `anchor` at most `reach` characters after its start: only the places up to each
 * anchor are tried, not every place of a long text.
 */
function replaceNear(text, sticky, anchor, reach, replace) {
  let out = "";
  let done = 0;
  let tried = -1;
  for (let at = text.indexOf(anchor); at >= 0; at = text.indexOf(anchor, Math.max(at + 1, done))) {
    for (let p = Math.max(done, at - reach, tried + 1); p <= at; p++) {
      tried = p;
      sticky.lastIndex = p;
      const match = sticky.exec(text);
      if (!match) continue;
      out += text.slice(done, p) + replace(...match);
      done = p + match[0].length;
      break;
    }
  }
  return done === 0 ? text : out + text.slice(done);
}

const TYPE_WORD = /^(?:string|number|boolean|any|unknown|null|undefined|str|int|bool|None|True|False|true|false)\b/;
// Sticky: it is tried only where a pair can start (see pairStart), which also holds what a look
// behind would check: the name does not follow a name character, and a separator of the last kind
// (":" or "," without a blank after it) follows a closing quote or "]" (see maskPair). The page's
// engine runs patterns that look behind, or refer back to a group, much slower: the name is quoted
// by one of three alternatives instead.
const NAME = "[A-Za-z_][A-Za-z0-9_-]{0,63}";
const PAIR = new RegExp(
  String.raw`(?:"(${NAME})"|'(${NAME})'|(${NAME}))(\]?)` +
    String.raw`([ \t]{0,4}=>[ \t]{0,4}|[ \t]{0,4}=(?![=>])[ \t]{0,4}|[ \t]{0,4}:[ \t]{1,4}|[ \t]{0,4}[:,][ \t]{0,4})` +
    String.raw`("[^"\n]{0,1024}"|'[^'\n]{0,1024}'|(?!\$)[^\s"'(){}\[\];,]{1,1024})`,
  "y",
);

// Outputs repeat the same few names (keys of JSON logs, settings) many times over.
const NAME_MEMO_SIZE = 2048;
const secretNameMemo = new Map();

function isSecretNameMemo(name) {
  let secret = secretNameMemo.get(name);
  if (secret === undefined) {
    if (secretNameMemo.size >= NAME_MEMO_SIZE) secretNameMemo.clear();
    secret = isSecretName(name);
    secretNameMemo.set(name, secret);
  }
  return secret;
}

// Character codes, read with charCodeAt: the scan below visits every character of long outputs.
const TAB = 9, BLANK = 32, DOUBLE_QUOTE = 34, QUOTE = 39, COMMA = 44, HYPHEN = 45, COLON = 58, EQUALS = 61, CLOSING_BRACKET = 93;
const isBlank = (c) => c === BLANK || c === TAB;
const isQuote = (c) => c === DOUBLE_QUOTE || c === QUOTE;
const isNameStart = (c) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || c === 95;
const isNameChar = (c) => isNameStart(c) || (c >= 48 && c <= 57) || c === HYPHEN;
const isSeparator = (c) => c === EQUALS || c === COLON || c === COMMA;

/**
 * Where a pair whose separator is the character at `sep` can start, or -1. A pair is a name (a
 * whole run of name characters, at most 64), an optional closing quote and "]", at most four blanks
 * and then its separator; so reading back from the separator finds the only place it can start:
 * the name's opening quote when the name is quoted, else the name. Trying the pattern only there,
 * rather than at every word of the text, finds the same pairs.
 */
function pairStart(text, sep) {
  let i = sep;
  while (i > 0 && isBlank(text.charCodeAt(i - 1))) if (sep - --i > 4) return -1;
  if (i > 0 && text.charCodeAt(i - 1) === CLOSING_BRACKET) i--;
  const quote = i > 0 && isQuote(text.charCodeAt(i - 1)) ? text.charCodeAt(--i) : 0;
  const end = i;
  while (i > 0 && isNameChar(text.charCodeAt(i - 1)) && end - i < 65) i--;
  if (i === end || end - i > 64 || !isNameStart(text.charCodeAt(i))) return -1;
  if (!quote) return i;
  return text.charCodeAt(i - 1) === quote && !(i > 1 && isNameChar(text.charCodeAt(i - 2))) ? i - 1 : -1;
}

// The last kind of separator: ":" or "," right after a closing quote or "]", with no blank needed
// after it (a ":" with a blank after it is of the kind before).
const isLastKind = (sep) => !sep.includes("=") && (sep.includes(",") || !/:[ \t]/.test(sep));

/** The masked text of a pair, or null when the match is no pair. */
function maskPair([whole, doubleQuoted, singleQuoted, bare, bracket, sep, value], offset, all, depth) {
  const quote = doubleQuoted !== undefined ? '"' : singleQuoted !== undefined ? "'" : "";
  const name = doubleQuoted ?? singleQuoted ?? bare;
  if (!quote && !bracket && isLastKind(sep)) return null;
  const quoted = value.startsWith('"') || value.startsWith("'");
  if (!quoted && all[offset + whole.length] === "(") return whole;
  if (sep.includes(",") && !quoted) return whole;
  const inner = quoted ? value.slice(1, -1) : value;
  const head = quote + name + quote + bracket + sep;
  if (isSecretNameMemo(name) && !TYPE_WORD.test(inner)) return head + (quoted ? value[0] + MASK + value[0] : MASK);
  if (quoted || depth >= 4 || !/[=:]/.test(value)) return whole;
  return head + maskPairs(value, depth + 1);
}

/** Every pair of the text whose name names a secret, its value masked (as a global replace would). */
function maskPairs(text, depth = 0) {
  let out = "";
  let done = 0;
  for (let sep = 0; sep < text.length; sep++) {
    if (!isSeparator(text.charCodeAt(sep))) continue;
    const start = pairStart(text, sep);
    if (start < done) continue;
    PAIR.lastIndex = start;
    const match = PAIR.exec(text);
    const masked = match && maskPair(match, start, text, depth);
    if (masked === null) continue;
    out += text.slice(done, start) + masked;
    done = start + match[0].length;
  }
  return done === 0 ? text : out + text.slice(done);
}

function secretsInContext(text) {
  let out = text;
  for (const rule of CONTEXT_RULES) out = rule(out);
  return maskPairs(out);
}

/** The text with every secret replaced by the mask. */
export function redactSecrets(text) {
  if (typeof text !== "string" || !text) return text;
  return secretsInContext(orphanKeyEnds(wholeTokens(text)));
}

const HIDDEN = /[\u00AD\u061C\u180E\u200B-\u200F\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF]/g;
export const HIDDEN_NOTICE =
  "Contains hidden or direction-changing characters, shown as ⟦U+…⟧: the text may display differently from what runs.";

/** Invisible and direction-changing characters shown as visible marks. */
export function revealHidden(text) {
  if (typeof text !== "string") return text;
  return text.replace(HIDDEN, (c) => "⟦U+" + c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0") + "⟧");
}

export function revealHiddenDeep(value) {
  if (typeof value === "string") return revealHidden(value);
  if (Array.isArray(value)) return value.map(revealHiddenDeep);
  if (value && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, revealHiddenDeep(v)]));
  }
  return value;
}

export function withHiddenNotice(record) {
  const revealed = revealHiddenDeep(record);
  if (JSON.stringify(revealed) === JSON.stringify(record)) return record;
  return { ...revealed, notices: [HIDDEN_NOTICE, ...(revealed.notices ?? [])] };
}
