// Install steps in this computer's words. The coding agent may name another system's installer (a
// Homebrew or winget command, a .dmg or .msi); on Linux the distribution's package manager stands in.
import { platformKind } from "../account/platformWords.js";

const FOREIGN = /\b(?:brew|winget|choco|scoop)\s+install\b|\.(?:dmg|pkg|msi|exe)\b/i;

/** The GitHub CLI's install command for this system, with the tool that runs it. */
export function ghInstallCommand(kind = platformKind()) {
  if (kind === "windows") return { command: "winget install --id GitHub.cli -e --accept-source-agreements --accept-package-agreements", via: "winget" };
  if (kind === "mac") return { command: "brew install gh", via: "Homebrew" };
  return { command: "sudo apt install gh", via: null };
}

/** An install hint as this system should read it: on Linux, another system's installer is replaced. */
export function localInstallHint(text, kind = platformKind()) {
  const hint = String(text ?? "");
  if (kind !== "linux" || !FOREIGN.test(hint)) return hint;
  if (/\binstall\s+(?:--?\S+\s+)*(?:gh|GitHub\.cli)(?:\s|$)/i.test(hint)) return "sudo apt install gh (Debian, Ubuntu) or your distribution's package manager";
  return "your distribution's package manager";
}
