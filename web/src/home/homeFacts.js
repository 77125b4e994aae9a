// What the home screen says about the active project once its analysis is known: the status line
// and the example tasks to start from.

const codeMapBuilt = (tessik) => tessik?.indexed === true;
const branchOf = (analysis) => (typeof analysis?.git?.branch === "string" && analysis.git.branch) || "";
const testCommand = (analysis) => (typeof analysis?.test_command === "string" && analysis.test_command.trim()) || "";

export function homeStatusLine(analysis, tessik, unmerged) {
  const parts = [];
  if (branchOf(analysis)) parts.push("⑂ " + branchOf(analysis));
  parts.push(codeMapBuilt(tessik) ? `code map: ${Number(tessik.symbols) || 0} symbols` : "code map: not built yet");
  if (testCommand(analysis)) parts.push("tests: " + testCommand(analysis));
  if (unmerged > 0) parts.push(unmerged + " to apply");
  return parts.join(" · ");
}

// Tried in this order; each takes its text when its condition holds.
const EXAMPLES = [
  { id: "first-build", when: (f) => f.isNew, text: (f) => `Build a first working version of ${f.name}` },
  { id: "plan", when: (f) => f.isNew, text: (f) => `Plan the first three features for ${f.name}` },
  { id: "explain", when: (f) => !f.isNew && f.codeMap, text: (f) => `Explain how ${f.name} is structured` },
  { id: "fix-tests", when: (f) => !f.isNew && f.tests, text: () => "Fix the failing tests" },
  { id: "add-tests", when: (f) => !f.isNew && f.tests, text: (f) => `Add tests for ${f.entry}` },
  { id: "explore", when: (f) => !f.isNew && f.explore, text: (f) => `Where does ${f.entry} start, and what calls it?` },
  { id: "review", when: (f) => !f.isNew && f.commits, text: () => "Review the last commit for bugs" },
  { id: "readme", when: () => true, text: (f) => `Write a README section on how to run ${f.name}` },
  { id: "tidy", when: (f) => !f.isNew, text: () => "Find one small cleanup and make it" },
  { id: "summarise", when: (f) => !f.isNew, text: (f) => `Summarise what ${f.name} does for a new teammate` },
];
const MAX_EXAMPLES = 4;

/** Up to four example tasks for the project; none while its analysis is unknown. */
export function exampleChips(analysis, tessik, name, prefs = {}) {
  if (!analysis) return [];
  const entries = Array.isArray(analysis.entry_points) ? analysis.entry_points.filter((e) => typeof e === "string" && e) : [];
  const facts = {
    name,
    entry: entries[0] ?? "the main module",
    isNew: analysis.kind === "new",
    codeMap: codeMapBuilt(tessik),
    tests: Boolean(testCommand(analysis)),
    explore: prefs.explore === true,
    // The analysis carries no commit count: a repository on a named branch counts as having commits.
    commits: analysis.git?.is_git === true && Boolean(branchOf(analysis)),
  };
  const chips = [];
  for (const example of EXAMPLES) {
    if (chips.length === MAX_EXAMPLES) break;
    if (!example.when(facts)) continue;
    const text = example.text(facts);
    if (!chips.some((c) => c.text === text)) chips.push({ id: example.id, text });
  }
  return chips;
}
