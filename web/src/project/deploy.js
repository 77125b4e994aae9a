// What the deploy panel reads from the coding agent's deploy lines: the platforms and their
// recommendation, a run's phase and log, its approval card, its evidence and a rollback's course.

const TITLES = { vercel: "Vercel", render: "Render", railway: "Railway", fly: "Fly.io", cloudflare: "Cloudflare", netlify: "Netlify" };
const LOG_LINES = 200;
const DEFAULT_EXPIRY_S = 1800;

const text = (value) => (typeof value === "string" && value !== "" ? value : null);
const list = (value) => (Array.isArray(value) ? value : []);
const latest = (events, types) => [...events].reverse().find((e) => e && types.includes(e.type)) ?? null;

/** The first 7 characters of a non-empty text; empty otherwise. */
export const shortSha = (value) => (text(value) ? value.slice(0, 7) : "");

export const platformTitle = (id) => TITLES[id] ?? String(id ?? "");

/** One platform of the detect line as the panel's chip shows it. */
export function platformChip(platform, policy) {
  const id = String(platform?.id ?? "");
  const title = platformTitle(id);
  const allowed = Array.isArray(policy?.platforms) ? policy.platforms : null;
  let state = "unknown";
  if (allowed && !allowed.includes(id)) state = "not_allowed";
  else if (platform?.installed === false) state = "not_installed";
  else if (platform?.login === "yes") state = "signed_in";
  else if (platform?.login === "no") state = "signed_out";
  const words = {
    signed_in: text(platform?.account) ?? "signed in",
    signed_out: "sign in",
    not_installed: "not installed",
    unknown: "unknown",
    not_allowed: "not allowed by your org",
  };
  return { id, title, state, label: `${title} · ${words[state]}`, config: list(platform?.config).map(String), account: platform?.account ?? null };
}

/** The latest detect line as the panel reads it; `unavailable` when there is none. */
export function deployPanelModel(events) {
  const found = latest(list(events), ["deploy_detect"]);
  if (!found) return { unavailable: true, recommended: null, recommendations: [], chips: [], guidance: [], policyNote: null };
  const recommendations = list(found.recommendations).filter((r) => r && typeof r === "object");
  const policy = found.deploy_policy && typeof found.deploy_policy === "object" ? found.deploy_policy : null;
  return {
    unavailable: false,
    recommended: recommendations.find((r) => r.recommended === true) ?? recommendations[0] ?? null,
    recommendations,
    chips: list(found.platforms).filter((p) => p && typeof p === "object").map((p) => platformChip(p, policy)),
    guidance: list(found.guidance).map((g) => text(g?.title)).filter(Boolean),
    policyNote: text(policy?.note),
  };
}

const RUN_PHASES = {
  deploy_plan: "planned",
  deploy_approval_request: "awaiting_approval",
  deploy_approved: "running",
  deploy_line: "running",
  deploy_live: "live",
  deploy_verified: "verified",
  deploy_unverified: "unverified",
  deploy_denied: "denied",
  deploy_error: "failed",
};

/** A deploy's course, folded from its events. */
export function deployRunState(events) {
  const state = { phase: "idle", lines: [], nonce: null, request: null, error: null, status: null, url: null, notice: null };
  for (const event of list(events)) {
    const type = event?.type;
    if (type === "deploy_approval_void") {
      state.notice = `A new commit (or a plan change) voided the approval (${text(event.field) ?? "?"} changed). Asked again.`;
      continue;
    }
    const phase = RUN_PHASES[type];
    if (!phase) continue;
    if (!(state.phase === "denied" && phase === "failed")) state.phase = phase;
    if (type === "deploy_line") {
      state.lines.push(String(event.line ?? ""));
    } else if (type === "deploy_error") {
      state.error = text(event.message) ?? "deploy failed";
    } else {
      if (type === "deploy_approval_request") {
        state.nonce = text(event.nonce);
        state.request = event;
      }
      if (typeof event.status === "number") state.status = event.status;
      if (text(event.url)) state.url = event.url;
    }
  }
  return state;
}

/** The last lines of a log, as the run view shows them. */
export const logTail = (lines) => list(lines).slice(-LOG_LINES).join("\n");

const pad2 = (n) => String(n).padStart(2, "0");

/** The approval card's heading, fields, commands and expiry for one approval request. */
export function approvalView(request, now = Date.now()) {
  const binding = request?.binding && typeof request.binding === "object" ? request.binding : {};
  const prod = binding.environment === "production";
  const rollback = request?.kind === "rollback";
  const shown = (value) => (value === undefined || value === null || value === "" ? "?" : String(value));
  const planHash = text(binding.plan_hash) ? binding.plan_hash.slice(0, 12) + "…" : "";
  const heading = rollback
    ? `${prod ? "Production" : "Preview"} rollback: your approval is needed`
    : prod ? "Production deploy: your approval is needed" : "Preview deploy: approve?";
  const fields = rollback
    ? [
        ["Project", [binding.platform, binding.account, binding.project].map(shown).join(" · ")],
        ["Environment", shown(binding.environment)],
        ["From (live now)", shown(binding.from)],
        ["To", shown(binding.to) + (shortSha(binding.to_sha) ? ` (${shortSha(binding.to_sha)})` : "")],
        ["Approver", shown(binding.principal)],
        ["Plan hash", planHash],
      ]
    : [
        ["Repository", shown(binding.repo)],
        ["Commit", shortSha(binding.sha)],
        ["Platform", shown(binding.platform)],
        ["Account", shown(binding.account)],
        ["Project", shown(binding.project)],
        ["Environment", shown(binding.environment)],
        ["Region", shown(binding.region)],
        ["Plan hash", planHash],
      ];
  const seconds = typeof request?.expires_in_s === "number" ? request.expires_in_s : DEFAULT_EXPIRY_S;
  const until = new Date(now + seconds * 1000);
  const clock = `${pad2(until.getUTCHours())}:${pad2(until.getUTCMinutes())}`;
  const voids = rollback ? "if production changes first, it is refused and proposed again" : "a new commit or plan change voids it";
  return {
    prod,
    rollback,
    heading,
    fields,
    commands: list(request?.steps).map((step) => "$ " + list(step).join(" ")),
    expiry: `Expires ${Math.round(seconds / 60)} min after you approve (until ${clock} UTC); ${voids}.`,
  };
}

/** Whether the live URL answered as it should, from the latest verify or status line. */
export function liveUrlCheck(events) {
  const found = latest(list(events), ["deploy_verified", "deploy_unverified", "deploy_status"]);
  if (!found) return { status: "none", url: null, detail: "" };
  if (found.type === "deploy_status") {
    const last = found.last;
    if (!text(last?.url)) return { status: "none", url: null, detail: "" };
    return { status: last.verified === true ? "pass" : "warn", url: last.url, detail: "" };
  }
  if (found.type === "deploy_verified") {
    const marker = found.marker;
    const serving = marker?.status === "match" && text(marker?.served) ? ` · serving ${shortSha(marker.served)}` : "";
    return { status: "pass", url: text(found.url), detail: `HTTP ${typeof found.status === "number" ? found.status : 200}${serving}` };
  }
  return { status: "warn", url: text(found.url), detail: text(found.reason) ?? "not verified" };
}

/** The evidence a run's events hold: its build marker, checks, observation, rollback proposal and finding. */
export function runEvidence(events) {
  const all = list(events);
  const markerEvent = latest(all, ["deploy_marker"]);
  const checked = [...all].reverse().find((e) => (e?.type === "deploy_verified" || e?.type === "deploy_unverified") && e.marker && typeof e.marker === "object");
  const served = checked?.marker ?? null;
  const sha = shortSha(markerEvent?.sha) || shortSha(served?.expected);
  const marker = sha
    ? { sha, hashed: markerEvent?.mode === "hashed" ? shortSha(markerEvent.marker) : null, via: markerEvent?.via ?? null, served: text(served?.served), status: text(served?.status) }
    : null;
  const evidence = latest(all, ["deploy_evidence"]);
  const observation = latest(all, ["deploy_observation"]);
  const proposal = latest(all, ["deploy_rollback_proposal"]);
  const finding = latest(all, ["deploy_finding"]);
  return {
    marker,
    items: list(evidence?.items),
    observation: observation ? { status: observation.status, reason: observation.reason, checks: observation.checks, planned: observation.planned } : null,
    proposal: proposal
      ? {
          to: shortSha(proposal.to?.sha),
          toSha: text(proposal.to?.sha),
          toUrl: text(proposal.to?.url),
          fromDeployment: text(proposal.from?.deployment_url),
          reason: proposal.reason ?? null,
          how: proposal.how ?? null,
        }
      : null,
    finding: finding ? { reason: finding.reason ?? null, next: list(finding.next).map(String) } : null,
  };
}

/** The build marker's line of the evidence. */
export function markerText(marker) {
  const kind = marker.hashed !== null && marker.hashed !== undefined ? `hashed ${marker.hashed} (HMAC of ${marker.sha})` : `VEMRA_BUILD_SHA=${marker.sha}`;
  let serving = "";
  if (marker.status === "match" && marker.served) serving = `the live URL serves ${shortSha(marker.served)} ✓`;
  else if (marker.served) serving = `the live URL serves ${shortSha(marker.served)}: served version unknown`;
  else if (marker.status) serving = "no marker served yet: served version unknown";
  return "Build marker " + kind + (serving ? " · " + serving : "");
}

/** A rollback's course, folded from its events. */
export function rollbackState(events) {
  const state = { phase: "idle", items: [], lines: [], to: "", url: null, error: null, nonce: null, request: null };
  for (const event of list(events)) {
    switch (event?.type) {
      case "deploy_approval_request":
        state.phase = "awaiting_approval";
        state.nonce = text(event.nonce);
        state.request = event;
        break;
      case "deploy_approved":
        state.phase = "running";
        break;
      case "deploy_line":
        state.phase = "running";
        state.lines.push(String(event.line ?? ""));
        break;
      case "deploy_denied":
        state.phase = "denied";
        break;
      case "deploy_error":
        if (state.phase !== "denied") {
          const code = event.error;
          state.phase = code === "toctou" || code === "state_unknown" ? "refused" : code === "denied" ? "denied" : "failed";
        }
        state.error = text(event.message) ?? "rollback failed";
        break;
      case "deploy_rollback_result":
        state.phase = event.verified === true || event.noop === true ? "rolled_back" : "unverified";
        state.items = list(event.evidence);
        state.to = shortSha(event.to_sha);
        state.url = text(event.url);
        break;
      default:
        break;
    }
  }
  return state;
}

/**
 * Whether a rollback's approval request is the very rollback the user approved with one click: the
 * proposal's target build, from the deployment that is live now, in the environment the user
 * deployed to. A production rollback always goes through the card, and so does a proposal that does
 * not say which deployment it replaces.
 */
export function matchesProposal(request, proposal, environment) {
  const binding = request?.binding;
  if (request?.kind !== "rollback" || !binding || !proposal?.toSha || !proposal.fromDeployment) return false;
  if (binding.environment === "production" || environment === "production") return false;
  return binding.to_sha === proposal.toSha && binding.from === proposal.fromDeployment && binding.environment === environment;
}

/** What a finished rollback tells. */
export function rollbackResultText(state) {
  switch (state.phase) {
    case "rolled_back":
      return `Rolled back: the live URL serves ${state.to || "the previous build"} again.`;
    case "unverified":
      return `Rolled back, but the previous build marker (${state.to || "?"}) is not served yet.`;
    case "refused":
    case "failed":
      return `Not rolled back: ${state.error}`;
    case "denied":
      return "Not rolled back: the approval was denied.";
    default:
      return "";
  }
}

/** The deploy options as the back end takes them: each flag trimmed, and absent when empty. */
export function runOptions(target, environment, flags) {
  const flag = (value) => (String(value ?? "").trim() ? String(value).trim() : null);
  return { target: target || null, prod: environment === "production", project: flag(flags.project), scope: flag(flags.scope), region: flag(flags.region) };
}

// ---- credentials -------------------------------------------------------------------------------

/** A name that reads as production: one of its words is PROD, PRODUCTION or LIVE. */
export function looksLikeProduction(name) {
  return String(name ?? "").toUpperCase().split(/[^A-Z0-9]+/).some((word) => word === "PROD" || word === "PRODUCTION" || word === "LIVE");
}

/** The rows of the credentials list: the project's names in order, each with what the keyring holds. */
export function credentialRows(names, loaded) {
  const byName = new Map(list(loaded).filter((s) => s && typeof s.name === "string").map((s) => [s.name, s]));
  return list(names).map((name) => {
    const entry = byName.get(name);
    return { name, tier: entry?.tier ?? null, held: entry?.held === true };
  });
}

/** The line about rows without a tier; empty when every row has one. */
export function untieredText(rows) {
  const open = rows.filter((r) => r.tier === null);
  if (!open.length) return "";
  const one = open.length === 1;
  const held = rows.some((r) => r.held) ? ", except those that look like production: they are held back from tasks" : "";
  return `${open.length} ${one ? "credential" : "credentials"} ${one ? "needs" : "need"} a tier. Until you pick one, each is used as Development${held}.`;
}
