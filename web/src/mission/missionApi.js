// Mission Control's one read of the back end: the quality ledger of a workspace the window has no
// report for yet, read without running anything.
import { callCommand } from "../bridge/index.js";
import { readQualityReport } from "../taskpanel/checkVerdict.js";

export const missionApi = {
  /** The workspace's quality report; an answer that is no report fails, as the ledger's readers do. */
  async quality(workspace, taskId) {
    const report = readQualityReport(await callCommand("quality_report", { cwd: workspace, scope: "task:" + taskId }));
    if (!report) throw new Error("the agent did not return a quality summary");
    return report;
  },
};
