// Run states for the flows tests: a snapshot with sensible defaults that a case changes in part.

export const lane = (id, over = {}) => ({
  lane_id: id, phase_id: "build", label: "Lane " + id, state: "running", step: "working", progress: 0.5,
  usage: { elapsed_ms: 61_000, tokens_in: 1000, tokens_out: 500, cost_micros: 250_000 }, budget: { cost_micros: null, tokens: null },
  budget_pct: null, ...over,
});

/** A run snapshot as the agent writes it; `run` and `caps` merge into the defaults. */
export function snapshot({ run = {}, caps = {}, ...over } = {}) {
  return {
    v: 1, run_id: "r1", name: "Greeting work", description: "Three lanes on the greeting", task_id: "", mode: "parallel",
    split: { reason_code: "parallel", decision_ref: null },
    phases: [{ phase_id: "build", title: "Build", state: "running", done: 0, total: 3 }],
    lanes: [lane("a"), lane("b"), lane("c")],
    run: {
      state: "running", agents: 3, done: 0, total: 3, needs_you: 0,
      usage: { elapsed_ms: 125_000, tokens_in: 3000, tokens_out: 1500, cost_micros: 750_000 },
      budget: { cost_micros: null, tokens: null }, budget_pct: null, ...run,
    },
    caps: { can_stop_run: true, can_stop_lane: true, can_raise_budget: true, can_resume: true, ...caps },
    ...over,
  };
}

/** A `par_runs_read` answer of these snapshots (each, or `{snap, resumable, resume_in_terminal}`). */
export const runsAnswer = (...entries) => ({
  runs: entries.map((e) => (e.snap
    ? { state: JSON.stringify(e.snap), resumable: e.resumable ?? false, resume_in_terminal: e.resume_in_terminal ?? false }
    : { state: JSON.stringify(e), resumable: false, resume_in_terminal: false })),
});
