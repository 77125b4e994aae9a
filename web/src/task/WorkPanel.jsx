// The side panel's summary of the task's work: the files it touched and its test runs.

import { memo } from "react";

const OPS = { create: "new", edit: "edited", delete: "deleted" };

// Rows are drawn again only when their own record changes: the work tracker keeps unchanged
// records as they were, and a busy agent changes a few of them at a time.
const FileRow = memo(function FileRow({ file: f }) {
  return (
    <li className={"work-file " + f.status}>
      <code>{f.path}</code> <span className="muted">{OPS[f.op] ?? f.op}{f.status !== "done" ? " · " + f.status : ""}</span>
    </li>
  );
});

const TestRow = memo(function TestRow({ run: t }) {
  return (
    <li className={"work-test " + t.status}>
      <code>{t.cmd}</code> <span className="muted">{t.status}{t.passed || t.failed ? ` · ${t.passed} passed, ${t.failed} failed` : ""}</span>
    </li>
  );
});

export const WorkPanel = memo(function WorkPanel({ work, touched }) {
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
          {files.map((f) => <FileRow key={f.path} file={f} />)}
          {others.map((p) => <li key={p} className="work-file done"><code>{p}</code></li>)}
        </ul>
      )}
      {tests.length > 0 && (
        <>
          <h2 className="work-title">Test runs</h2>
          <ul className="work-tests">
            {tests.map((t, i) => <TestRow key={i} run={t} />)}
          </ul>
        </>
      )}
    </aside>
  );
});
