// The places on the project page that other areas of the page fill: each entry is a component (or
// null while its area is not built) that the page mounts with the props named beside it.
import { ArchivePrompt } from "../hygiene/ArchivePrompt.jsx";
import { CleanupCard } from "../hygiene/CleanupCard.jsx";
import { LegacyMigrationBlock } from "../hygiene/LegacyMigrationBlock.jsx";
import { ProjectWorkspaceMap } from "../workspace/WorkspaceMapView.jsx";
import { ManifestCardsPanel } from "./ManifestCards.jsx";
import { ToolchainPanel } from "./ToolchainPanel.jsx";

export const projectPanels = {
  /** GitHub state of the folder, in the page's head: ({folder}). */
  githubChip: null,
  /** Above the sessions, each mounted afresh for a folder: ({folder}). */
  archivePrompt: ArchivePrompt,
  legacyMigration: LegacyMigrationBlock,
  cleanupCard: CleanupCard,
  manifestCards: ManifestCardsPanel,
  /** In the More section, after the tiles: ({folder}). */
  workspaceMap: ProjectWorkspaceMap,
  /** In the Setup dialog: ({folder, pending}), ({folder, target, onPick}), ({projectId, names, setNames, saveNames, ensureSaved}). */
  toolchain: ToolchainPanel,
  deployTarget: null,
  credentials: null,
};

/** Fills one place; the later area's module calls it once when it loads. */
export function provideProjectPanel(name, component) {
  projectPanels[name] = component;
}
