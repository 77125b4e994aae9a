// The side panel's summary of the task's work: the files it touched and its test runs.

const OPS = { create: "new", edit: "edited", delete: "deleted" };

export function WorkPanel({ work, touched }) {
  const files = work?.files ?? [];
  const listed = new Set(files.map((f) => f.path));
  const others = (touched ?? []).filter((p) => !listed.has(p));
  const tests = work?.tests ?? [];
  return (
    <aside className="work-panel" aria-label="Work">
      <h2 className="work-title">Files</h2>
      {files.length === 0 && others.length === 0 ? (
        <p className="muted">No files changed yet.</p>
      ) : (
        <ul className="work-files">
          {files.map((f) => (
            <li key={f.path} className={"work-file " + f.status}>
              <code>{f.path}</code> <span className="muted">{OPS[f.op] ?? f.op}{f.status !== "done" ? " · " + f.status : ""}</span>
            </li>
          ))}
          {others.map((p) => <li key={p} className="work-file done"><code>{p}</code></li>)}
        </ul>
      )}
      {tests.length > 0 && (
        <>
          <h2 className="work-title">Test runs</h2>
          <ul className="work-tests">
            {tests.map((t, i) => (
              <li key={i} className={"work-test " + t.status}>
                <code>{t.cmd}</code> <span className="muted">{t.status}{t.passed || t.failed ? ` · ${t.passed} passed, ${t.failed} failed` : ""}</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </aside>
  );
}
