// Test runs the agent started through its shell tool, with the counts its output reports.

const RUNNER =
  /(?:^|[\s;&|(])(?:(?:npm|pnpm|yarn|bun)(?:\s+run)?\s+(?:test|jest|vitest)\S*|npx\s+(?:vitest|jest|playwright\s+test|cypress\s+run)|vitest|jest|(?:python3?\s+-m\s+)?pytest|go\s+test|cargo\s+test|(?:bundle\s+exec\s+)?(?:rspec|rails\s+test)|playwright\s+test|cypress\s+run|mix\s+test|dotnet\s+test|phpunit|php\s+artisan\s+test|node\s+--(?:test|experimental-test)\S*|deno\s+test|bun\s+test)(?=\s|$)/;
export const MAX_RUNS = 30;
const MAX_CASES = 200;

export const isTestCommand = (command) => RUNNER.test(String(command ?? "").trim());

export function testKind(command) {
  if (/visual|screenshot|snapshot/i.test(command)) return "visual";
  if (/playwright|cypress|e2e|integration|functional/i.test(command)) return "functional";
  return "unit";
}

// A count is read from the start of its run of digits (the first match starts there anyway): tried
// from every digit of a long run, the pattern would read the rest of the run again each time.
const COUNT_WORDS = {};
const numberBefore = (line, words) => {
  COUNT_WORDS[words] ??= new RegExp(`(?:^|\\D)(\\d+)\\s+(?:${words})`, "i");
  const match = COUNT_WORDS[words].exec(line);
  return match ? Number(match[1]) : 0;
};
const TAP_LINE = /^#\s(pass|tests|fail|skipped|todo)\s(\d+)$/;

const COUNT_LINE = /(?:^|\D)\d+\s+(?:passed|failed)/i;

// Each summary form is first looked for in the whole output, which costs much less than visiting
// every line of it in the page's engine; most outputs hold neither form.
const hasLineStarting = (output, text) => output.startsWith(text) || output.includes("\n" + text);

function countsOf(output, lines) {
  const summary = {};
  if (hasLineStarting(output, "#")) {
    for (const line of lines) {
      if (!line.startsWith("#")) continue;
      const match = TAP_LINE.exec(line.trim());
      if (match && summary[match[1]] === undefined) summary[match[1]] = Number(match[2]);
    }
  }
  const tap = (word) => summary[word] ?? null;
  if (tap("pass") !== null || tap("tests") !== null) {
    return { passed: tap("pass") ?? 0, failed: tap("fail") ?? 0, skipped: (tap("skipped") ?? 0) + (tap("todo") ?? 0) };
  }
  const results = output.includes("test result:") ? lines.filter((l) => l.includes("test result:")) : [];
  if (results.length) {
    const sum = (words) => results.reduce((n, l) => n + numberBefore(l, words), 0);
    return { passed: sum("passed"), failed: sum("failed"), skipped: sum("ignored|skipped") };
  }
  // A line with a count is a match within the whole output too; most outputs have none.
  const last = COUNT_LINE.test(output) ? findLast(lines, (l) => COUNT_LINE.test(l)) : undefined;
  if (!last) return { passed: 0, failed: 0, skipped: 0 };
  return { passed: numberBefore(last, "passed"), failed: numberBefore(last, "failed"), skipped: numberBefore(last, "skipped|ignored|pending|todo") };
}

function findLast(lines, test) {
  for (let i = lines.length - 1; i >= 0; i--) if (test(lines[i])) return lines[i];
  return undefined;
}

const CASE_FORMS = [
  [/^\s*[✓✔√]\s*(?:\d+\s+)?(.+?)(?:\s+\(\d+(?:\.\d+)?\s*m?s\))?\s*$/, "pass"],
  [/^\s*[×✗✕✘]\s*(?:\d+\s+)?(.+?)(?:\s+\(\d+(?:\.\d+)?\s*m?s\))?\s*$/, "fail"],
  [/^\s*(?:↓|-)\s+(.+?)\s+\[skipped\]\s*$/, "skip"],
  // The first word of the line, which must hold "::" (a word is taken whole: nothing shorter could
  // be followed by a blank).
  [/^(\S+)\s+(PASSED|FAILED|SKIPPED)/, null, (word) => word.includes("::")],
  [/^ok\s+\d+\s+-\s+(.+?)\s+#\s*SKIP/i, "skip"],
  [/^ok\s+\d+\s+-\s+(.+)$/, "pass"],
  [/^not ok\s+\d+\s+-\s+(.+)$/, "fail"],
];

// What a line must hold to match any of the forms above; most output lines do not.
const MARK_START = /^\s*[✓✔√×✗✕✘↓-]/;
const OK_START = /^(?:ok|not ok)/i;
const mayBeCase = (line) => MARK_START.test(line) || OK_START.test(line) || line.includes("::");

function casesOf(lines) {
  const cases = [];
  for (const line of lines) {
    if (cases.length >= MAX_CASES) break;
    if (!mayBeCase(line)) continue;
    for (const [form, status, holds] of CASE_FORMS) {
      const match = form.exec(line);
      if (!match || (holds && !holds(match[1]))) continue;
      cases.push({ name: match[1].trim(), status: status ?? { PASSED: "pass", FAILED: "fail", SKIPPED: "skip" }[match[2]] });
      break;
    }
  }
  return cases;
}

// The lines of a text as split(/\r?\n/) gives them, in about a third of the time: a runner's output
// is long, and comes with every test run a busy agent makes.
export function textLines(text) {
  const lines = text.split("\n");
  if (!text.includes("\r")) return lines;
  for (let i = 0; i < lines.length - 1; i++) if (lines[i].endsWith("\r")) lines[i] = lines[i].slice(0, -1);
  return lines;
}

/** Counts and cases of a test runner's output. */
export function parseTestOutput(output) {
  const text = String(output ?? "");
  const lines = textLines(text);
  return { ...countsOf(text, lines), cases: casesOf(lines) };
}

const NO_TESTS = /no test files found|no tests found|no tests ran|collected 0 items|ran 0 tests/i;

/** Whether a runner's output says that it ran no test at all. */
export function noTestsRan(output) {
  const text = String(output ?? "");
  if (NO_TESTS.test(text)) return true;
  const lines = textLines(text);
  const summarised = lines.some((l) => TAP_LINE.test(l.trim())) || text.includes("test result:");
  if (!summarised) return false;
  const counts = countsOf(text, lines);
  return counts.passed === 0 && counts.failed === 0;
}

const TEST_NAME = /(?:\.(?:test|spec)\.[cm]?[jt]sx?|_test\.(?:go|py|rb|exs)|_spec\.rb)$/i;

/** Whether a path names a test file. */
export function isTestFile(path) {
  const parts = String(path ?? "").split(/[\\/]/);
  const name = parts[parts.length - 1];
  if (TEST_NAME.test(name) || /^test_.*\.py$/i.test(name)) return true;
  return parts.slice(0, -1).some((p) => p === "__tests__" || p === "e2e");
}

/** The kind of test a test file holds: visual, functional or unit. */
export function testFileKind(path) {
  const text = String(path ?? "");
  if (/visual|screenshot|snapshot/i.test(text)) return "visual";
  const folders = text.split(/[\\/]/).slice(0, -1).map((p) => p.toLowerCase());
  if (folders.some((p) => ["e2e", "playwright", "cypress", "integration", "functional"].includes(p))) return "functional";
  return "unit";
}
