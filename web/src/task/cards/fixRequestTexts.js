// The fixed wording of the messages the checks screens send the agent to fix a failure. The writers
// of those messages and the transcript's reader of them share these lines, so they cannot drift
// apart.

/** The auto-fix message's first line. */
export const autoFixHead = (attempt, attempts, failing) =>
  `Vemra Checks auto-fix attempt ${attempt}/${attempts}: ${failing === 1 ? "this check fails" : `these ${failing} checks fail`} on your last change.`;

/** The line that opens the findings section of an auto-fix message. */
export const AUTO_FIX_FINDINGS_LINE = "Findings (fix the code at the reported line):";

/** The auto-fix message's closing block: a title, then one rule per line. */
export const AUTO_FIX_RULES = [
  "Rules for this fix:",
  "- Fix the project code (or its dependencies, with the package manager) so these checks pass.",
  "- Never weaken, skip, delete or rewrite the failing tests or checks to make them pass, and do not edit the check configuration (.nestrel/).",
  "- Keep changes inside this project: no system-wide installs, nothing outside this project. If a failure comes from the machine (a tool that is missing or will not start), say so and stop instead of working around it.",
  "- Then run the failing checks yourself and say exactly what you changed. Vemra re-runs every check on your new code to judge the fix.",
];

/** Guidance added when a finding comes from a dependency audit tool. */
export const DEPENDENCY_ADVISORY = [
  "Dependency advisories: change versions with package-manager COMMANDS, not hand edits of package.json or the lockfile.",
  "Run `npm audit --json` first to see the patched versions. A direct dependency: `npm install <pkg>@<patched>`.",
  "A transitive one: `npm pkg set overrides.<pkg>=<patched>` then `npm install` (pnpm/yarn: their overrides/resolutions).",
  "Then re-run `npm audit` and confirm these advisories are gone.",
];

/** The security fix message's first line. */
export const securityFixHead = (count) =>
  count === 1 ? "Fix this security finding from Vemra Checks:" : `Fix these ${count} security findings from Vemra Checks:`;

/** The security fix message's closing block. */
export const CODE_FINDINGS_INSTRUCTIONS = [
  "Code findings: fix the code at the reported line.",
  "Then run the project's tests and say exactly what you changed. Do not use `npm audit fix --force` unless nothing else works.",
];

/** The whole message that asks the agent to install a missing scanner. */
export const scannerInstallText = (tool, command) =>
  `Install ${tool} on this machine so Vemra's security checks can run it: ${command}. Then confirm with \`${tool} --version\`. Do not change any project files.`;

/** One finding line: "- [HIGH] semgrep · src/a.js:12 · rule: message". */
export const findingLine = ({ severity, tool, place, rule, message }) =>
  `- [${String(severity).toUpperCase()}] ${tool || "scanner"} · ${place} · ${rule}: ${message}`;
