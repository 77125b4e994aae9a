// Release notes as the user reads them: only notes of the expected shape count, and the internal
// tracking references the team writes into them are taken out so that plain sentences remain.

const WORD = String.raw`[\p{L}\p{N}_]`;
const END = `(?!${WORD})`;

// The references, each alternative as the team writes it.
const REFERENCE_FORMS = [
  // Decision records: ADR-12, ADR-12b/3, ADR-4 § 2.1
  String.raw`[Aa][Dd][Rr]-\d+(?!\d)[a-z]?(?:\/\d+)*(?:\s*§\s*\d+(?:\.\d+)*)?`,
  // Work items: CW-12, CW12–api.v2, CW-3 #4a
  String.raw`[Cc][Ww]-?\d+(?!\d)(?:[-–]${WORD}+(?:\.${WORD}+)*)?(?:\s*#\d+[a-z]?)?`,
  // Pull requests and issues: PR #42, PRs-42, issue #7, GH-9
  String.raw`PRs?[\s-]*#?\d+(?!\d)`,
  String.raw`(?:[Pp][Rr]|[Ii][Ss][Ss][Uu][Ee])\s*#\d+(?!\d)`,
  String.raw`[Gg][Hh]-\d+(?!\d)`,
  // Bare numbers: #42, #42a (an HTML entity's &#42; is not one)
  String.raw`(?<![&#])#\d+[a-z]?${END}`,
  // Tracker keys: PV-3, O-12
  String.raw`(?:PV|O)-\d+${END}`,
];

const CORE = String.raw`(?<!${WORD})(?<!\p{L}\/)(?:${REFERENCE_FORMS.join("|")})(?!\.\p{L})`;
const APOSTROPHE_S = "['’]s";
// A reference, with a possessive "'s" right after it.
const REFERENCE = `${CORE}(?:${APOSTROPHE_S})?`;

const pattern = (source) => new RegExp(source, "gu");
const hasReference = (text) => new RegExp(REFERENCE, "u").test(text);

const LINKING = String.raw`(?<!${WORD})(?:[Ii]n|[Oo]n|[Ss]ee|[Pp]er|[Ff]rom|[Bb]y|[Vv]ia|[Ww]ith|[Aa]nd|[Oo]r)${END}\s+(?=${REFERENCE})`;
// What a parenthesis may keep without being worth keeping.
const FILLER = String.raw`(?:\s|[,;:\/&+–—-]|(?<!${WORD})(?:[Aa]nd|[Ss]ee|[Aa]lso)${END})`;

function tidy(text) {
  return text
    .replace(/\s+([.,;:!?)])(?=\s|$)/gu, "$1")
    .replace(/\(\s+/gu, "(")
    .replace(/\s*\/+(?=[\s).,;:!?]|$)/gu, "")
    .replace(/([,;:])[,;:]+/gu, "$1")
    .replace(/([–—])(?:\s*[–—])+/gu, "$1")
    .replace(/[,;:]+(?=[.!?)])/gu, "")
    .replace(/\s+/gu, " ")
    .replace(/^[\s,;:\-–—]+|[\s,;:\-–—]+$/gu, "");
}

/** A bullet of release notes without its tracking references ("Fixed login loop (ADR-12)" → "Fixed login loop"). */
export function cleanReleaseNote(bullet) {
  if (!hasReference(bullet)) return bullet;
  let text = bullet.replace(pattern(`${CORE}${APOSTROPHE_S}${END}`), "the");
  for (let before = null; before !== text;) {
    before = text;
    text = text.replace(pattern(LINKING), "");
  }
  text = text.replace(/\s*\(([^()]*)\)/gu, (group, inside) => {
    if (!hasReference(inside)) return group;
    const rest = inside.replace(pattern(REFERENCE), "");
    return rest.replace(pattern(FILLER), "") === "" ? "" : " (" + tidy(rest) + ")";
  });
  return tidy(text.replace(pattern(REFERENCE), ""));
}

const MAX_BULLETS = 8;
const MAX_BULLET_LENGTH = 160;
const UNSHOWABLE = /[\p{Cc}\p{Cf}\p{Co}\p{Cs}\u2028\u2029]/u;

const bulletValid = (bullet) =>
  typeof bullet === "string" && bullet !== "" && Array.from(bullet).length <= MAX_BULLET_LENGTH && !UNSHOWABLE.test(bullet);

/**
 * Notes ({version, bullets}) as the page shows them, or null: 1 to 8 bullets of at most 160
 * characters with nothing invisible in them, each cleaned of its references; notes left with no
 * bullet count as none.
 */
export function validNotes(notes) {
  if (!notes || typeof notes !== "object" || typeof notes.version !== "string") return null;
  const { bullets } = notes;
  if (!Array.isArray(bullets) || bullets.length < 1 || bullets.length > MAX_BULLETS || !bullets.every(bulletValid)) return null;
  const clean = bullets.map(cleanReleaseNote).filter((bullet) => bullet !== "");
  return clean.length ? { version: notes.version, bullets: clean } : null;
}

/**
 * The what's-new answer ({current, installed, latest}) as the page uses it, or null when it has no
 * running version: each notes validated, and the installed notes kept only for the running version.
 */
export function validWhatsNew(answer) {
  if (!answer || typeof answer !== "object" || typeof answer.current !== "string") return null;
  const installed = validNotes(answer.installed);
  return {
    current: answer.current,
    installed: installed && installed.version === answer.current ? installed : null,
    latest: validNotes(answer.latest),
  };
}
