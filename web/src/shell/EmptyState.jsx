/** The shared empty-state block; its first line carries the "vemra> " mark. */
export function EmptyState({ cause, next, children }) {
  return (
    <div className="empty-state">
      <p className="empty-cause">
        <span className="empty-mark" aria-hidden="true">vemra&gt; </span>
        {cause}
      </p>
      {next && <p className="empty-next muted">{next}</p>}
      {children && <div className="empty-actions">{children}</div>}
    </div>
  );
}
