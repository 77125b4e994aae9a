import { useState } from "react";
import { relativeTime } from "../bridge/index.js";
import { useAction } from "../bridge/useAction.js";
import { useRead } from "../bridge/useRead.js";
import { useProjects } from "../shell/OstleyContext.jsx";
import { projectSlug } from "../tasks/projects.js";
import { knowledgeApi } from "./knowledgeApi.js";
import "./knowledge.css";

const TABS = [["code", "Code & Intent"], ["memory", "Memory trace"], ["ekb", "Engineering KB"]];

function IndexStatus({ project }) {
  const status = useRead(["index", project], () => knowledgeApi.indexStatus(project));
  if (status.loading) return <p className="muted kn-index">checking index…</p>;
  if (status.error) return <p className="muted kn-index">Index status unavailable.</p>;
  const s = status.value ?? {};
  if (s.indexed === true) {
    return <p className="kn-index"><span className="chip">{Number(s.symbols ?? 0).toLocaleString()} symbols · updated {relativeTime(s.updated)}</span></p>;
  }
  return <p className="muted kn-index">No code map yet — open this project in Tasks to build it.</p>;
}

function Codemap({ project }) {
  const [mode, setMode] = useState("");
  const [output, setOutput] = useState(null);
  const run = useAction(async (which) => {
    setOutput(null);
    setMode(which);
    const saved = await knowledgeApi.projectFor(project);
    const text = saved?.local_path ? String(await knowledgeApi.codemap(saved.local_path, which)) : "This project has no local path — open it in Tasks first.";
    setOutput(text);
  });
  return (
    <div className="kn-codemap">
      <h3>Agent Codemap</h3>
      <div className="row">
        <button type="button" disabled={run.busy} onClick={() => run.run("view")}>{run.busy && mode === "view" ? "Running…" : "Preview"}</button>
        <button type="button" disabled={run.busy} onClick={() => run.run("write")}>Refresh CODEMAP.md</button>
      </div>
      {run.error && <p className="error" role="alert">{run.error}</p>}
      {output !== null && !run.error && <pre className="kn-pre">{output}</pre>}
    </div>
  );
}

function CodeSearch({ project }) {
  const [query, setQuery] = useState("");
  const search = useAction((q) => knowledgeApi.search(q, project));
  const go = () => query.trim() && !search.busy && search.run(query.trim());
  const result = search.result;
  const hits = Array.isArray(result?.hits) ? result.hits : [];
  return (
    <div className="kn-search">
      <div className="row">
        <input type="search" value={query} placeholder="search code & intent (symbol, feature, decision)…" aria-label="Search code and intent"
          onChange={(e) => setQuery(e.target.value)} onKeyDown={(e) => { if (e.key === "Enter" && !e.nativeEvent.isComposing) go(); }} />
        <button type="button" onClick={go}>Search</button>
      </div>
      {search.busy && <p className="muted">Searching the org graph…</p>}
      {search.error && <p className="error" role="alert">{search.error}</p>}
      {result && !search.busy && !search.error && (
        <>
          <p className="row">
            <span className="chip">code {result.counts?.code ?? 0}</span>
            <span className="chip">intent {result.counts?.intent ?? 0}</span>
          </p>
          {hits.length === 0 ? <p className="muted">No matches in this project&apos;s graph.</p> : hits.map((hit, i) => (
            <article key={i} className={"kn-hit " + String(hit.kind ?? "")}>
              <p className="muted small"><span>{hit.kind}</span> · <span className="mono">{hit.ref}</span> · {Number(hit.score ?? 0).toFixed(2)}</p>
              <p><strong>{hit.title}</strong></p>
              {hit.snippet && <pre className="kn-pre">{hit.snippet}</pre>}
            </article>
          ))}
        </>
      )}
    </div>
  );
}

function MemoryTrace() {
  const sessions = useRead("memory", () => knowledgeApi.memorySessions());
  const [selected, setSelected] = useState("");
  const trace = useRead(selected && ["trace", selected], () => knowledgeApi.memoryTrace(selected));
  if (sessions.loading) return <p className="muted">Loading your memory sessions…</p>;
  if (sessions.error) return <p className="error" role="alert">{sessions.error}</p>;
  if (trace.error) return <p className="error" role="alert">{trace.error}</p>;
  const list = Array.isArray(sessions.value?.sessions) ? sessions.value.sessions : [];
  const nodes = Array.isArray(trace.value?.nodes) ? trace.value.nodes : [];
  return (
    <div className="kn-memory">
      <p>Your per-task <strong>working memory</strong> — the goals, constraints, decisions, and checkpoints the agent recorded while working. Pick a session to replay its reasoning.</p>
      <div className="kn-memory-body">
        <div className="kn-sessions">
          {list.length === 0 ? <p className="muted">No memory sessions yet.</p> : list.map((s) => (
            <button key={s.session_id} type="button" className={"kn-session" + (selected === s.session_id ? " is-selected" : "")}
              aria-pressed={selected === s.session_id} onClick={() => setSelected(String(s.session_id))}>
              <span className="mono">{s.session_id}</span> <span className="muted">{s.nodes} facts</span>
              {s.updated && <span className="muted small"> {String(s.updated).slice(0, 10)}</span>}
            </button>
          ))}
        </div>
        <div className="kn-trace">
          {!selected ? <p className="muted">Select a session to see the memory trace.</p>
            : trace.loading ? <p className="muted">Loading trace…</p>
              : nodes.length === 0 ? <p className="muted">No nodes in this session.</p>
                : nodes.map((n, i) => (
                  <div key={i} className={"kn-node " + String(n.node_type ?? "").toLowerCase()}>
                    <span className="kn-node-type">{n.node_type}</span> {n.summary || n.content}
                  </div>
                ))}
        </div>
      </div>
    </div>
  );
}

/** `projectKey` names the knowledge project where the screen is told one (the classic layout's field). */
export function KnowledgeScreen({ projectKey = null } = {}) {
  const { project } = useProjects();
  const key = projectKey ?? (project?.active ? projectSlug(project.active) : "default");
  const [tab, setTab] = useState("code");
  return (
    <div className="surface knowledge-page">
      <h1>Knowledge</h1>
      <div className="kn-tabs row" role="tablist">
        {TABS.map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} className={tab === id ? "is-current" : ""} onClick={() => setTab(id)}>{label}</button>
        ))}
      </div>
      {tab === "code" && (
        <div className="kn-pane" role="tabpanel">
          <p>Search this project&apos;s <strong>code graph</strong> — symbols, call paths, and the decisions and intent behind the code. Ask by symbol, feature, or design decision.</p>
          <IndexStatus project={key} />
          <Codemap project={key} />
          <CodeSearch project={key} />
        </div>
      )}
      {tab === "memory" && <div className="kn-pane" role="tabpanel"><MemoryTrace /></div>}
      {tab === "ekb" && (
        <div className="kn-pane" role="tabpanel">
          <p>
            The <strong>Engineering Knowledge Base</strong> — dated, provenance-stamped facts about the external APIs and libraries you build
            against (SDK versions, breaking changes, gotchas). Vemra grounds cheap models against it, so integration questions resolve
            by <em>retrieval</em>, not the model&apos;s guesswork.
          </p>
          <p className="muted">Not populated yet — the EKB fills as the council resolves integration questions and captures the answers with their sources.</p>
        </div>
      )}
    </div>
  );
}
