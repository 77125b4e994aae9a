// The Knowledge, Council and Reviews screens' calls: the service through the back end's gateway
// client, the code map command and the two review commands.
import { callCommand } from "../bridge/index.js";
import { gatewayApi } from "../service/gatewayApi.js";
import { loadProjects, projectSlug } from "../tasks/projects.js";

const enc = encodeURIComponent;

function parseVerdict(answer) {
  if (typeof answer !== "string") return answer ?? {};
  try {
    return JSON.parse(answer);
  } catch {
    throw new Error("unexpected response");
  }
}

export const knowledgeApi = {
  indexStatus: (project) => gatewayApi.get("/v1/tessik/status?project=" + enc(project)),
  search: (query, project) => gatewayApi.get(`/v1/tessik/search?q=${enc(query)}&project=${enc(project)}`),
  memorySessions: () => gatewayApi.get("/v1/velkor/sessions"),
  memoryTrace: (id) => gatewayApi.get("/v1/velkor/sessions/" + enc(id)),
  councilMembers: () => gatewayApi.get("/v1/council/members"),
  deliberate: (question, context, redTeam) => gatewayApi.post("/v1/council/deliberate", { question, context, red_team: redTeam }),
  /** The saved project a project key names: by its id, or by its folder's slug; null without one. */
  async projectFor(key) {
    const projects = await loadProjects();
    return projects.find((p) => p.id === key || (p.local_path && projectSlug(p.local_path) === key)) ?? null;
  },
  codemap: (projectPath, mode) => callCommand("codemap", { projectPath, mode }),
  reviewUrl: (url) => callCommand("review_url", { url }).then(parseVerdict),
  reviewDiff: (cwd) => callCommand("review_diff", { cwd }).then(parseVerdict),
};
