/** What an empty list says, by why it is empty: its first line and its next step. */
const DEFAULT_TEXTS = {
  "first-use": ({ subject }) => [`No ${subject} yet.`, `Your ${subject} show up here once you start.`],
  filtered: ({ subject, query }) => [`No ${subject} match “${query ?? ""}”.`, "Try another word, or clear the search."],
  hidden: ({ subject, count }) => [`All ${subject} here are hidden (${count ?? 0}).`, "Show them again from History."],
  "no-permission": ({ subject }) => [`You don't have access to these ${subject}.`, "Ask an admin of your org for access."],
  offline: ({ subject }) => [`Can't reach Vemra to load ${subject}.`, "Check your connection, then try again."],
  "folder-missing": ({ subject }) => [`The folder these ${subject} ran in is gone.`, "Choose where it moved to continue them."],
};

export function emptyStateTexts({ cause, subject = "items", query, count, first, next }) {
  const defaults = DEFAULT_TEXTS[cause]?.({ subject, query, count }) ?? [cause ?? "", ""];
  return [first ?? defaults[0], next ?? defaults[1]];
}

/**
 * The shared empty-state block. `cause` names why the list is empty (one of the causes above, with
 * `subject`, `query` and `count` filling its default texts); `first` and `next` replace those texts.
 * A cause that is none of them is shown as the first line itself. `action` is the primary button and
 * `secondary` a link, each `{ label, onClick }`; other buttons can come as children. The compact form
 * keeps both lines in its tooltip as well, for narrow places.
 */
export function EmptyState({ cause, subject, query, count, first, next, action, secondary, compact = false, children }) {
  const [line, nextLine] = emptyStateTexts({ cause, subject, query, count, first, next });
  const known = cause in DEFAULT_TEXTS;
  const hasActions = action || secondary || children;
  return (
    <div className={"empty-state" + (compact ? " compact" : "")} data-cause={known ? cause : undefined}
      title={compact ? [line, nextLine].filter(Boolean).join(" ") : undefined}>
      <p className="empty-cause">
        <span className="empty-mark" aria-hidden="true">vemra&gt; </span>
        {line}
      </p>
      {nextLine && <p className="empty-next muted">{nextLine}</p>}
      {hasActions && (
        <div className="empty-actions">
          {action && <button type="button" className="primary" onClick={action.onClick}>{action.label}</button>}
          {secondary && <button type="button" className="linkbtn" onClick={secondary.onClick}>{secondary.label}</button>}
          {children}
        </div>
      )}
    </div>
  );
}
