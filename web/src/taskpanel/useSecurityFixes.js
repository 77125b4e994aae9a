// Security findings sent to the agent to fix: the request waits for the agent's turn to end, is
// watched until the agent has taken it and finished, and each finding is then judged by a re-scan.
// Every way a fix can get stuck ends in a failure that says what to do next.
import { useCallback, useEffect, useRef } from "react";
import { fixRecord, useTaskRecord } from "../tasks/qualityStores.js";
import { fixBlocked, judgeRescan, securityFixPrompt } from "./quality.js";

const TICK_MS = 5000;
const START_MS = 30_000;
const STUCK_MS = 15 * 60_000;

const counts = (chat, prompt) => {
  const items = chat?.items ?? [];
  const errors = items.filter((i) => i.kind === "error");
  return { echoes: items.filter((i) => i.kind === "user" && i.text === prompt).length, errors: errors.length, lastError: errors.at(-1)?.text ?? "" };
};

const inProgress = (entry) => Object.entries(entry?.fixes ?? {}).filter(([, f]) => f.state === "in_progress").map(([id]) => id);

/** The entry with every finding of `ids` set to `fix`. */
function withFixes(entry, ids, fix) {
  const fixes = { ...(entry?.fixes ?? {}) };
  for (const id of ids) fixes[id] = fix;
  return { ...(entry ?? {}), fixes };
}

/**
 * @param {object} task
 * @param {{send?: (text: string) => unknown, rescan: () => Promise<{summary?: object, error?: string}>, busy: boolean,
 *   record?: import("../tasks/qualityStores.js").SharedTaskRecord, now?: () => number, tick?: number}} options
 */
export function useSecurityFixes(task, { send, rescan, busy, record = fixRecord, now = Date.now, tick = TICK_MS }) {
  const entry = useTaskRecord(record, task.id);
  const blocked = fixBlocked(task);
  const pendingOrFixing = Boolean(entry?.pending || entry?.queuedFix) || inProgress(entry).length > 0;
  const latest = useRef();
  latest.current = { task, send, rescan };
  // Whether the agent has been seen working since the pending request went out.
  const seenBusy = useRef(false);
  const idle = Boolean(task.chat?.idle);
  if (!idle && entry?.pending) seenBusy.current = true;
  const rescanToken = useRef(0);
  const findingsRef = useRef({});

  const deliver = useCallback((ids, prompt) => {
    const { task: t, send: s } = latest.current;
    const seen = counts(t.chat, prompt);
    seenBusy.current = false;
    record.change(t.id, (was) => {
      const next = { ...(was ?? {}), pending: { ids, prompt, startedAt: now(), echoes: seen.echoes, errors: seen.errors } };
      delete next.queuedFix;
      return next;
    });
    s?.(prompt);
  }, [record, now]);

  const request = useCallback((findings) => {
    const { task: t } = latest.current;
    const was = record.get(t.id);
    if (was?.pending || (t.exitCode !== null && t.exitCode !== undefined) || t.status === "paused") return;
    for (const f of findings) findingsRef.current[f.id] = f;
    const ids = findings.map((f) => f.id);
    const prompt = securityFixPrompt(findings);
    record.change(t.id, (entryNow) => withFixes(entryNow, ids, { state: "in_progress", reason: "" }));
    if (!t.chat?.idle) record.change(t.id, (entryNow) => ({ ...entryNow, queuedFix: { ids, prompt } }));
    else deliver(ids, prompt);
  }, [record, deliver]);

  const startRescan = useCallback(async () => {
    const token = ++rescanToken.current;
    const { task: t, rescan: run } = latest.current;
    const outcome = await run();
    if (token !== rescanToken.current) return;
    rescanToken.current = 0;
    record.change(t.id, (was) => {
      const ids = inProgress(was);
      const judged = judgeRescan(ids, findingsRef.current, outcome.summary, outcome.error);
      const next = { ...(was ?? {}), fixes: { ...(was?.fixes ?? {}), ...judged } };
      if (!inProgress(next).length) delete next.orphanSince;
      return next;
    });
  }, [record]);

  const evaluate = useCallback(() => {
    const { task: t } = latest.current;
    const e = record.get(t.id);
    if (!e) return;
    const agentIdle = Boolean(t.chat?.idle);
    if (e.queuedFix && !e.pending && agentIdle) return deliver(e.queuedFix.ids, e.queuedFix.prompt);
    const p = e.pending;
    if (p) {
      const seen = counts(t.chat, p.prompt);
      const received = seenBusy.current || seen.echoes > p.echoes;
      const age = now() - p.startedAt;
      const fail = (reason) => record.change(t.id, (was) => {
        const next = withFixes(was, p.ids, { state: "failed", reason });
        delete next.pending;
        return next;
      });
      if (received && agentIdle) {
        record.change(t.id, (was) => ({ fixes: was?.fixes ?? {}, orphanSince: now() }));
        rescanToken.current = 0;
        return startRescan();
      }
      if (!received && seen.errors > p.errors) return fail("the agent did not get it: " + (seen.lastError || "refused"));
      if (!received && age > START_MS) return fail("the agent did not start on it — send it a message, then Retry fix");
      if (age > STUCK_MS) return fail("no result after 15 min — the agent may be stuck; check the chat, then Retry fix");
      return undefined;
    }
    const open = inProgress(e);
    if (!open.length || e.queuedFix) return undefined;
    if (!rescanToken.current) {
      record.change(t.id, (was) => ({ ...was, orphanSince: now() }));
      return startRescan();
    }
    if (e.orphanSince && now() - e.orphanSince > STUCK_MS) {
      rescanToken.current = 0;
      record.change(t.id, (was) => {
        const next = withFixes(was, open, { state: "failed", reason: "the re-scan did not finish within 15 min — Retry fix" });
        delete next.orphanSince;
        return next;
      });
    }
    return undefined;
  }, [record, deliver, startRescan, now]);

  useEffect(() => {
    if (!pendingOrFixing) return undefined;
    const timer = setInterval(evaluate, tick);
    return () => clearInterval(timer);
  }, [pendingOrFixing, evaluate, tick]);
  // The agent's turn ending is a moment to look again at once.
  useEffect(() => {
    if (pendingOrFixing && idle) evaluate();
  }, [idle, pendingOrFixing, evaluate]);

  return { entry, blocked, disabled: Boolean(blocked) || busy || pendingOrFixing, request };
}
