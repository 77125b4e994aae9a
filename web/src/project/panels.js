// The places on the project page that other areas of the page fill: each entry is a component (or
// null while its area is not built) that the page mounts with the props named beside it.
export const projectPanels = {
  /** GitHub state of the folder, in the page's head: ({folder}). */
  githubChip: null,
  /** Above the sessions, each mounted afresh for a folder: ({folder}). */
  archivePrompt: null,
  legacyMigration: null,
  cleanupCard: null,
  manifestCards: null,
  /** In the More section, after the tiles: ({folder}). */
  workspaceMap: null,
  /** In the Setup dialog: ({folder, pending}), ({folder, target, onPick}), ({projectId, names, setNames, saveNames, ensureSaved}). */
  toolchain: null,
  deployTarget: null,
  credentials: null,
};

/** Fills one place; the later area's module calls it once when it loads. */
export function provideProjectPanel(name, component) {
  projectPanels[name] = component;
}
