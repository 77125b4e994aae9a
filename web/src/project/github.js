// What the GitHub chip reads from the coding agent's GitHub lines: how the project stands, the
// sign-in's progress and a publish's result, with the words each of them is shown in.

const text = (value) => (typeof value === "string" && value !== "" ? value : null);
const list = (value) => (Array.isArray(value) ? value : []);
const latest = (events, type) => [...list(events)].reverse().find((e) => e?.type === type) ?? null;
const count = (value) => (typeof value === "number" && value > 0 ? value : 0);

/** Project folders made with the new-project dialog's publish box ticked, until they are walked through publishing. */
export const publishAfterCreate = new Set();

const SYNC_STATES = ["not_pushed", "ahead", "behind", "diverged", "no_commits"];

/** The chip's view from the events of a status answer. */
export function githubChipState(events) {
  const all = list(events);
  const base = { state: "unavailable", login: null, url: null, branch: null, ahead: 0, behind: 0 };
  if (all.some((e) => e?.type === "github_error" && e.error === "gh_missing")) return { ...base, state: "install" };
  const status = latest(all, "github_status");
  if (!status) return base;
  if (status.installed !== true) return { ...base, state: "install" };
  if (status.hint === "login" || status.hint === "refresh_scopes") return { ...base, state: "signin" };
  const view = { ...base, login: text(status.login) };
  const origin = status.origin;
  if (!text(origin?.url)) return { ...view, state: "publish" };
  view.url = origin.url;
  if (origin.github !== true) return { ...view, state: "other_remote" };
  const sync = origin.sync;
  let state = "published";
  if (sync && sync.state !== undefined && sync.state !== null) {
    if (SYNC_STATES.includes(sync.state)) state = sync.state;
    else if (sync.state === "up_to_date") state = "published";
    else state = "origin_set";
  }
  return { ...view, state, branch: text(sync?.branch), ahead: count(sync?.ahead), behind: count(sync?.behind) };
}

export function chipLabel(view) {
  switch (view.state) {
    case "install": return "Install GitHub CLI";
    case "signin": return "Sign in to GitHub";
    case "publish": return "Publish to GitHub";
    case "published": return "On GitHub ↗";
    case "not_pushed": return "Not pushed · Push";
    case "ahead": return `Ahead ${view.ahead} · Push`;
    case "behind": return `Behind ${view.behind} ↗`;
    case "diverged": return "Diverged ↗";
    case "no_commits": return "No commits yet";
    case "origin_set": return "GitHub origin ↗";
    case "other_remote": return "Remote: not GitHub";
    default: return "GitHub: update Vemra";
  }
}

export const chipDisabled = (state) => state === "other_remote" || state === "unavailable" || state === "no_commits";

export function chipTooltip(view) {
  if (view.state === "no_commits") return "Nothing to push yet: commit something first, then push.";
  return view.url ?? "Publish this project with your own GitHub login";
}

/** What a click on the chip does: open a dialog by its name, open the origin, or nothing. */
export function chipAction(state) {
  if (state === "install" || state === "signin" || state === "publish") return state;
  if (state === "not_pushed" || state === "ahead") return "push";
  if (state === "published" || state === "behind" || state === "diverged" || state === "origin_set") return "open";
  return null;
}

/** The sign-in's progress from the events it has sent. */
export function loginProgress(events) {
  const all = list(events);
  const done = latest(all, "github_login");
  const device = latest(all, "github_device_code");
  const progress = {
    phase: done ? "done" : device ? "code" : "idle",
    code: text(device?.code),
    url: text(device?.url),
    lines: all.filter((e) => e?.type === "github_login_line").map((e) => String(e.line ?? "")),
  };
  if (!done) return progress;
  const disclosure = latest(all, "github_setup_git_disclosure");
  const ok = done.ok === true;
  return { ...progress, ok, login: text(done.status?.login), disclosure: text(disclosure?.text), askSetupGit: ok && Boolean(disclosure) && done.setup_git === "skipped" };
}

export const NO_ANSWER = "The coding agent gave no answer. Update Vemra and try again.";

/** A publish's (or a push's) result from the events of the create answer. */
export function publishResult(events) {
  const repo = latest(events, "github_repo");
  if (repo) return { ok: true, url: text(repo.url), visibility: text(repo.visibility), existed: repo.existed === true };
  const error = latest(events, "github_error");
  if (!error) return { ok: false, error: "gh_failed", message: NO_ANSWER };
  const result = { ok: false, error: text(error.error) ?? "gh_failed", message: text(error.message) ?? "" };
  for (const key of ["suggestion", "origin", "hint"]) if (text(error[key])) result[key] = error[key];
  if (Array.isArray(error.findings)) result.findings = error.findings;
  return result;
}

const REFUSALS = {
  secrets_found:
    "These files look like secrets, so nothing was published. Remove them or add them to .gitignore (and rotate any real key). This check is a safety net, not proof that your history is clean.",
  no_commits: "This project has no commits yet. Commit something first, then publish.",
  name_taken: "That name is already used on your GitHub account.",
  origin_not_github: "This project already has a remote that is not on GitHub. Vemra never pushes there.",
  confirm_push_required: "This project already points at this GitHub repo but was never pushed. Push to it?",
  diverged: "GitHub has commits this project does not have, and this project has commits GitHub does not. Pull first: Vemra never force-pushes.",
  not_signed_in: "GitHub CLI is not signed in. Sign in first.",
  gh_missing: "GitHub CLI (gh) is not installed.",
  invalid_name: 'Use letters, digits, ".", "_" or "-" (no leading "-").',
  not_a_repo: "This folder is not a git repository.",
};

export const refusalText = (code) => REFUSALS[code] ?? "Publishing failed. See the message below.";

/** A repository name from the folder's last segment. */
export function repoNameFromPath(folder) {
  const segments = String(folder ?? "").replace(/[\\/]+$/, "").split(/[\\/]/);
  const name = (segments[segments.length - 1] ?? "")
    .replace(/[^A-Za-z0-9_.-]+/g, "-")
    .replace(/^[-.]+/, "")
    .replace(/-+$/, "")
    .slice(0, 100);
  return name || "project";
}

export const commitCount = (n) => `${n} commit${n === 1 ? "" : "s"}`;

/** The push dialog's summary of what is not on GitHub yet. */
export function pushSummary(view, device) {
  const n = commitCount(view.ahead) + (view.branch ? ` on ${view.branch}` : "") + (view.ahead === 1 ? " is" : " are");
  if (view.state === "not_pushed") return `Nothing has been pushed yet: ${n} only on ${device}.`;
  return `${n} not on GitHub yet.`;
}
