// What the window does when the task engine reports that something happened: the getting-started
// guide follows the first task and the first apply, and a discard is offered back for a while.
import { markGuideStep, refreshGuide } from "../account/guideStore.js";
import { offerUndo } from "./undo.js";

/** @param {{on: (name: string, listener: (detail: any) => void) => () => void}} engine */
export function installEngineEffects(engine) {
  const stops = [
    engine.on("started", () => refreshGuide()),
    engine.on("merged", () => markGuideStep("merge")),
    engine.on("discarded", ({ undo }) => offerUndo("Task discarded", undo)),
  ];
  return () => stops.forEach((stop) => stop());
}
