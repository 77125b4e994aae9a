// The clean-up, archive and migration commands, each named once, with their answers in the shape
// the blocks use: lists that are lists and records or null.
import { callCommand } from "../bridge/index.js";
import { parseList, parseRecord } from "../tasks/projects.js";

const list = (value) => parseList(value).filter((item) => item && typeof item === "object");

function budgetOf(value) {
  const budget = parseRecord(value);
  if (!budget) return null;
  return { ...budget, warnings: Array.isArray(budget.warnings) ? budget.warnings.filter((w) => typeof w === "string") : [] };
}

function planOf(value) {
  const plan = parseRecord(value);
  if (!plan) return null;
  return { items: list(plan.items), kept: list(plan.kept), advice: list(plan.advice), budget: budgetOf(plan.budget), busy: plan.busy === true };
}

function runResultOf(value) {
  const result = parseRecord(value);
  if (!result) return null;
  return { removed: list(result.removed), failed: list(result.failed), busy: result.busy === true, after: budgetOf(result.after) };
}

function refsOf(value) {
  const refs = parseRecord(value);
  return { refs: list(refs?.refs), bytes: refs?.bytes ?? null, warn: refs?.warn === true };
}

// The one outstanding or finished archiving of each project folder while the page lives: the back
// end writes archive refs in that call, which is done once per project, not at every visit.
const pendingByFolder = new Map();

export const hygieneApi = {
  plan: (repo) => callCommand("hygiene_cleanup_plan", { repo }).then(planOf),
  lastRun: (repo) => callCommand("hygiene_last_run_cleanup", { repo }).then(parseRecord),
  /** Runs the clean-up over exactly the items given, each `{kind, path}` as the plan listed it. */
  run: (repo, items) => callCommand("hygiene_cleanup_run", { repo, items: items.map(({ kind, path }) => ({ kind, path })) }).then(runResultOf),

  /** The old copies archived for removal; a failed request reads as none and is asked again next time. */
  pending(repo) {
    if (!pendingByFolder.has(repo)) {
      const asked = callCommand("hygiene_archive_pending", { repo }).then(list, () => {
        if (pendingByFolder.get(repo) === asked) pendingByFolder.delete(repo);
        return [];
      });
      pendingByFolder.set(repo, asked);
    }
    return pendingByFolder.get(repo);
  },
  /** Forgets the project's archiving, after a removal changed what is pending. */
  forgetPending: (repo) => pendingByFolder.delete(repo),
  archiveRefs: (repo) => callCommand("hygiene_archive_refs", { repo }).then(refsOf),
  /** Removes the folders of exactly the archived copies given, each `{path, ref_name}`. */
  removeArchived: (repo, items) => callCommand("hygiene_remove_archived", { repo, items: items.map(({ path, ref_name }) => ({ path, ref_name })) }).then(list),

  legacyPreview: () => callCommand("hygiene_legacy_preview", {}).then(list),
  legacyMigrate: (paths) => callCommand("hygiene_legacy_migrate", { paths }).then(list),
};

/** For tests: the page's archiving cache, emptied. */
export function resetPendingArchives() {
  pendingByFolder.clear();
}
