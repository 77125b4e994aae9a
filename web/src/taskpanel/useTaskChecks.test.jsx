// @vitest-environment jsdom
import { act } from "react";
import { describe, expect } from "vitest";
import { ChecksStore } from "../tasks/checksStore.js";
import { it, settle, useTestRoot } from "../testing/kit.jsx";
import { AutoRuns, useTaskChecks } from "./useTaskChecks.js";

const view = useTestRoot();
const GATES = JSON.stringify({ gates: [{ id: "tests", enabled: false }, { id: "lint", label: "Lint", kind: "command", command: "npm run lint", blocking: true }] });
const UNCONFIRMED = "E_GATES_UNCONFIRMED: The commands in this project's .nestrel/gates.json have not been confirmed yet.";

/** A finished task whose last change was made in turn `turn` (0: no change yet). */
const task = (turn) => ({ id: "t1", workspace: "/w/t1", exitCode: 0, chat: { work: { changedTurn: turn, changeRev: turn * 3 } } });

/** The back end of a workspace whose gates file asks to run one command, not yet confirmed; gate reads wait while `held` is set. */
function backEnd() {
  const road = { confirmed: false, held: null, runs: 0 };
  road.call = async (name) => {
    if (name === "read_gates_config") {
      await road.held;
      return GATES;
    }
    if (name === "gates_confirmation") return { commands: ["npm run lint"], sha256: "abc", confirmed: road.confirmed };
    if (name === "confirm_gates") road.confirmed = true;
    if (name === "run_functional") {
      if (!road.confirmed) throw UNCONFIRMED;
      road.runs += 1;
      return [1, "1 error"];
    }
    return null;
  };
  return road;
}

let seen;
function Checks({ task: shown, options }) {
  seen = useTaskChecks(shown, options);
  return null;
}

describe("a task's checks", () => {
  it("keep the last lists while the next change's are read, and a pass the user starts then is that change's pass", async () => {
    const road = backEnd();
    const options = { call: road.call, store: new ChecksStore(), auto: new AutoRuns() };
    await view.render(<Checks task={task(0)} options={options} />);
    await settle(20);
    expect(seen.checks.map((c) => c.id)).toEqual(["lint"]);
    expect(seen.confirmation).toMatchObject({ commands: ["npm run lint"] });

    // The agent's change is done, and its lists are slow to come: the user confirms and runs the
    // checks meanwhile.
    let release;
    road.held = new Promise((resolve) => (release = resolve));
    await view.render(<Checks task={task(1)} options={options} />);
    await act(async () => seen.confirm());
    await settle(20);
    expect(seen.checks.map((c) => c.id)).toEqual(["lint"]);
    expect(seen.val).toBe("failed");
    expect(road.runs).toBe(1);

    // The lists of the change come after that pass: it does not run again for the same change.
    await act(async () => release());
    await settle(20);
    expect(seen.entry.busy).toBe(false);
    expect(road.runs).toBe(1);
    expect(seen.val).toBe("failed");
    expect(seen.confirmation).toBeNull();

    // The next change of the agent's has its automatic pass.
    road.held = null;
    await view.render(<Checks task={task(2)} options={options} />);
    await settle(20);
    expect(road.runs).toBe(2);
  });
});
