// Error texts name commands and settings between backticks, as the transcript's Markdown does; an
// error box draws those spans as code instead of showing the backticks.

/** The text's `code` spans as <code> elements, the rest as plain text. */
export function InlineCode({ text }) {
  const parts = String(text ?? "").split(/(`[^`\n]+`)/);
  return parts.map((part, i) =>
    i % 2 === 1 ? <code key={i}>{part.slice(1, -1)}</code> : part,
  );
}
