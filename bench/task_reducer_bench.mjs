// How the page's task reducer keeps up with a busy agent: a minute of agent lines at 2,000 lines
// a second (120,000 lines) through the same path as task-output (reading the shell's batch of a
// frame, in which a line that is a JSON object comes as a value; echo/agent reducer, work tracker,
// cost), applied in display-frame batches as the task store applies them. Reports the
// reducer's own throughput, its worst frame and 99th percentile, and the heap after each simulated
// ten seconds, which must stay flat: the state keeps at most MAX_ITEMS items, 4,000 characters per
// tool output and 30 test runs.
//
// Drawing the transcript cannot be timed here; what the transcript computes from the state on each
// render (its grouping of the items and the live row) is timed apart, once per frame, so the
// reducer's numbers stay its own.
//
// Two kinds of output: "tests" (the default: a test runner's 11 KB tail on every sixth line) and
// "logs" (11 KB of an ordinary program's log instead: JSON log lines, addresses, compiler errors,
// which give the masking much more to look at, and a line of standard error now and then).
//
// Usage: node --expose-gc bench/task_reducer_bench.mjs [lines per second] [seconds] [tests|logs]

import os from "node:os";
import { performance } from "node:perf_hooks";
import { keepLineValue } from "../web/src/bridge/lineValue.js";
import { MAX_ITEMS, newChat } from "../web/src/tasks/chat.js";
import { onTaskOutputs } from "../web/src/tasks/taskStream.js";
import { activityLine } from "../web/src/tasks/work.js";
import { groupTranscript } from "../web/src/task/transcriptGroups.js";
import { busyAgentLine, TEST_TAIL } from "../tests/support/busy_agent_lines.mjs";

const RATE = Number(process.argv[2] ?? 2000);
const SECONDS = Number(process.argv[3] ?? 60);
const FRAME_MS = 1000 / 60;
const OUTPUT = process.argv[4] ?? "tests";
const LOG_LINES = [
  "src/foo.ts:12:5 - error TS2322: Type 'string' is not assignable to type 'number'.",
  '{"level":"info","time":"2026-12-15T10:00:00Z","msg":"request done","status":200,"path":"/api/users?id=42","ms":12}',
  "GET /api/users 200 12.3 ms - 512",
  "npm WARN deprecated inflight@1.0.6: This module is not supported, and leaks memory.",
  'const config = { port: 3000, host: "localhost", retries: 3, mode: process.env.MODE };',
  "    at Object.<anonymous> (/work/app/src/index.js:10:15)",
  "  ➜  Local:   http://localhost:5173/",
  "+  return { ...state, items: next.items, value: a == b ? 1 : 2 };",
];
const LOG_TAIL = (LOG_LINES.join("\n") + "\n").repeat(Math.ceil(11000 / (LOG_LINES.join("\n").length + 1)));
const TAIL = OUTPUT === "logs" ? LOG_TAIL : TEST_TAIL;

const logWarning = (n) => (n % 12 === 11 ? "warning: unused variable `x` at src/lib.rs:" + n : undefined);
const lineAt = (i) => busyAgentLine(i, { tail: TAIL, sixth: OUTPUT === "logs" ? logWarning : undefined });

const total = RATE * SECONDS;
// A frame's events as the window's shell writes them: one JSON text in ASCII, an object line as a
// value beside its payload, any other line inside it.
const ascii = (text) => text.replace(/[\u0080-\uffff]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
const entryAt = (i) => {
  const line = lineAt(i);
  const text = typeof line === "string";
  const payload = JSON.stringify({ task_id: "bench", line: text ? line : "", is_err: false, seq: i, rev: 1 });
  return text ? `["task-output",${payload}]` : `["task-output",${payload},${JSON.stringify(line)}]`;
};
const batchOf = (from, to) => {
  const entries = [];
  for (let i = from; i < to; i++) entries.push(entryAt(i));
  return ascii("[" + entries.join(",") + "]");
};
const payloadsOf = (batch) => JSON.parse(batch).map(([, payload, line]) => {
  if (line !== undefined) keepLineValue(payload, line);
  return payload;
});
const perFrame = Math.max(1, Math.round(RATE * FRAME_MS / 1000));

const heap = () => {
  globalThis.gc?.();
  return process.memoryUsage().heapUsed / 1048576;
};
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];

let task = { id: "bench", prompt: "bench", chat: newChat("bench"), exitCode: null };
const heaps = [heap()];
const frames = [];
const renders = [];
let busy = 0;
let cpu = 0;
for (let at = 0, frame = 0; at < total; at += perFrame, frame++) {
  const batch = batchOf(at, Math.min(total, at + perFrame));
  const start = performance.now();
  const startCpu = process.cpuUsage();
  task = onTaskOutputs(task, payloadsOf(batch), Math.round(frame * FRAME_MS));
  const tookCpu = process.cpuUsage(startCpu);
  const took = performance.now() - start;
  busy += took;
  cpu += (tookCpu.user + tookCpu.system) / 1000;
  frames.push(took);
  const drawn = performance.now();
  groupTranscript(task.chat.items);
  activityLine(task.chat);
  renders.push(performance.now() - drawn);
  if ((at + perFrame) % (RATE * 10) < perFrame) heaps.push(heap());
}

const sortedFrames = [...frames].sort((a, b) => a - b);
const sortedRenders = [...renders].sort((a, b) => a - b);
const worst = sortedFrames.at(-1);
const worstAt = frames.indexOf(worst);
// The first second's frames also pay for the engine compiling the reducer.
const warm = Math.max(...frames.slice(60));
const chat = task.chat;
const longestOutput = Math.max(...chat.items.filter((i) => i.kind === "tool").map((i) => (i.output ?? "").length));
const ms = (n) => n.toFixed(2) + " ms";
console.log(`lines: ${total} (${RATE}/s for ${SECONDS}s, ${OUTPUT} output), ${perFrame} per frame, ${frames.length} frames`);
console.log(`reducer time: ${(busy / 1000).toFixed(2)} s of ${SECONDS} s (${Math.round(total / (busy / 1000))} lines/s, ${(100 * busy / (SECONDS * 1000)).toFixed(1)} % of the page's time)`);
// On a shared machine the wall time also counts the time the process waited for a processor; the
// processor time counts the engine's own threads (compiler, collector) besides.
console.log(`reducer processor time: ${(cpu / 1000).toFixed(2)} s (load average ${os.loadavg()[0].toFixed(1)} on ${os.availableParallelism()} processors)`);
console.log(`reducer per frame: median ${ms(percentile(sortedFrames, 0.5))}, 99th percentile ${ms(percentile(sortedFrames, 0.99))}, worst ${ms(worst)} (frame ${worstAt}), worst after the first second ${ms(warm)}; budget ${FRAME_MS.toFixed(1)} ms`);
console.log(`transcript grouping and live row per frame: median ${ms(percentile(sortedRenders, 0.5))}, 99th percentile ${ms(percentile(sortedRenders, 0.99))}, worst ${ms(sortedRenders.at(-1))}`);
console.log(`heap after each 10 s (MiB): ${heaps.map((h) => h.toFixed(1)).join(", ")}`);
console.log(`state: ${chat.items.length} items, longest tool output ${longestOutput} chars, ${chat.work.tests.length} test runs, ${chat.work.files.length} files (${chat.work.files.filter((f) => f.content !== undefined).length} with text)`);
const ok = busy < SECONDS * 1000 && percentile(sortedFrames, 0.99) < FRAME_MS && chat.items.length <= MAX_ITEMS && longestOutput <= 4001 && chat.work.tests.length <= 30;
console.log(ok ? "keeps up" : "FALLS BEHIND");
process.exitCode = ok ? 0 : 1;
