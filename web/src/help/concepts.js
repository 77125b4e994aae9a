// The six ideas of the product, as the Help page and the classic welcome tell them.
export const PRODUCT_CONCEPTS = [
  ["⇄", "Vemra routes every task", "Vemra is a governance gateway between you and the AI providers. Each task is routed to the right model by blast radius and intent, metered, and audited — you never change a global environment variable or manage provider keys."],
  ["▤", "Tasks are conversations", "Point at a project, describe what you want, and an agent works it as a live chat: it streams its reasoning, asks permission before it acts (\"Ask before changes\"), and takes follow-up messages. Run several at once — each is its own session."],
  ["⎇", "A safe copy keeps parallel work clean", "By default a task works on a safe copy of your project — its own git branch — so two tasks on the same repo never collide; \"Apply to project\" brings the changes into your folder. You can also let it work directly in the folder (Settings → Advanced)."],
  ["✓", "Validation means done means done", "Every task ends with the harness: RED→GREEN tests, a functional check, and a visual screenshot. A task is \"validated\" only when the gates actually pass — the same discipline, enforced automatically."],
  ["◈", "Knowledge grounds the agent", "Vemra indexes your codebase into a graph (tessik) and remembers past decisions (Velkor). When you open a project it auto-indexes, so the agent starts oriented instead of cold."],
  ["⚖", "The Council is a review you can argue with", "Five model \"seats\" grounded in real SDLC frameworks (SOLID, C4, OWASP, the Test Pyramid…) deliberate on a question, surface where they disagree, and you can push back — a discussable review, not a one-shot verdict."],
].map(([icon, title, body]) => ({ icon, title, body }));
