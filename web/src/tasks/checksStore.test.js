import { describe, expect, it, vi } from "vitest";
import { ChecksStore, QualityRowsStore } from "./checksStore.js";
import { StageOutcomeReporter } from "./stageOutcome.js";
import { newChat } from "./chat.js";

describe("the checks store", () => {
  it("reads defaults for an unknown task and stamps runs in order even when the clock stands still", () => {
    const store = new ChecksStore({ now: () => 1000 });
    expect(store.get("t1")).toMatchObject({ runs: {}, busy: false, pending: false, auto: true });
    store.recordRun("t1", "tests", { state: "pass", rev: 1 });
    store.recordRun("t1", "visual", { state: "fail", rev: 1 });
    expect(store.get("t1").runs.tests.stamp).toBe(1000);
    expect(store.get("t1").runs.visual.stamp).toBe(1001);
  });

  it("lets the later stamp win when two windows record the same gate", () => {
    const a = new ChecksStore({ now: () => 10 });
    const b = new ChecksStore({ now: () => 20 });
    a.recordRun("t1", "tests", { state: "fail", rev: 2 });
    b.recordRun("t1", "tests", { state: "pass", rev: 2 });
    a.mergeRemote("t1", b.get("t1"));
    b.mergeRemote("t1", a.get("t1"));
    expect(a.get("t1").runs.tests.state).toBe("pass");
    expect(b.get("t1").runs.tests.state).toBe("pass");
  });

  it("keeps the larger checked revision and calls the sync hook only for local changes", () => {
    const store = new ChecksStore();
    const hook = vi.fn();
    store.setSyncHook(hook);
    store.update("t1", () => ({ checkedRev: 7 }));
    store.mergeRemote("t1", { runs: {}, checkedRev: 3, auto: false });
    expect(store.get("t1")).toMatchObject({ checkedRev: 7, auto: false });
    expect(hook).toHaveBeenCalledTimes(1);
  });

  it("runs a job once more when asked again while it runs, not once per ask", async () => {
    const store = new ChecksStore();
    let release;
    let runs = 0;
    const job = () => {
      runs += 1;
      return runs === 1 ? new Promise((r) => (release = r)) : Promise.resolve();
    };
    const first = store.runExclusive("t1", job);
    expect(store.busyTaskIds()).toEqual(["t1"]);
    await store.runExclusive("t1", job);
    await store.runExclusive("t1", job);
    release();
    await first;
    expect(runs).toBe(2);
    expect(store.get("t1")).toMatchObject({ busy: false, pending: false });
  });
});

describe("the stage outcome", () => {
  const ended = (over = {}) => ({
    id: "t1", prompt: "p", cwd: "/home/u/hello-app", workspace: "/home/u/hello-app/.nestrel/worktrees/t1",
    exitCode: 0, session: "ses-1", chat: { ...newChat("p"), idle: true }, ...over,
  });

  it("sends one report for the same ended task, and a new one when its checks fail", async () => {
    const checks = new ChecksStore();
    const quality = new QualityRowsStore();
    const send = vi.fn(async () => "");
    const reporter = new StageOutcomeReporter({ send, now: () => Date.UTC(2024, 0, 2), stores: { checks, quality } });
    reporter.report([ended()]);
    reporter.report([ended()]);
    await Promise.resolve();
    expect(send).toHaveBeenCalledTimes(1);
    const [path, text] = send.mock.calls[0];
    const body = JSON.parse(text);
    expect(path).toBe("/v1/sessions/ses-1/stage-outcome");
    expect(Object.keys(body)).toEqual(["v", "seq", "surface", "project", "path", "status", "updated_at", "plan", "lanes", "checks"]);
    expect(body).toMatchObject({ v: 1, surface: "ostley-linux", project: "hello-app", path: "unknown", status: "done", plan: { produced: false, source: "none", items: 0 } });
    expect(body.lanes.map((l) => l.phase_id)).toEqual(["understand", "spec", "plan", "build", "verify", "ship"]);

    checks.recordRun("t1", "tests", { state: "fail", rev: 0 });
    reporter.report([ended()]);
    await Promise.resolve();
    expect(JSON.parse(send.mock.calls[1][1])).toMatchObject({ status: "checks_failed", checks: [{ gate: "tests", state: "fail" }] });
  });

  it("sends nothing for a working task or an odd session id, and tries again after a failed send", async () => {
    const send = vi.fn().mockRejectedValueOnce("gateway 500: down").mockResolvedValue("");
    const reporter = new StageOutcomeReporter({ send, stores: { checks: new ChecksStore(), quality: new QualityRowsStore() } });
    reporter.report([ended({ exitCode: null, chat: { ...newChat("p"), idle: false } }), ended({ id: "t2", session: "bad id/1" })]);
    expect(send).not.toHaveBeenCalled();
    reporter.report([ended({ exitCode: 1 })]);
    await new Promise((r) => setTimeout(r, 0));
    reporter.report([ended({ exitCode: 1 })]);
    await new Promise((r) => setTimeout(r, 0));
    expect(send).toHaveBeenCalledTimes(2);
    expect(JSON.parse(send.mock.calls[1][1]).status).toBe("failed");
  });
});
