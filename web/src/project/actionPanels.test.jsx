// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, vi } from "vitest";
import { commandRoad, findButton, flush, inShell, it, pageForEachTest } from "../testing/kit.jsx";
import "./actionPanels.js";
import { DeployApprovalCard, DeployPanel } from "./DeployPanel.jsx";
import { GitHubChip } from "./GitHubChip.jsx";
import { publishAfterCreate } from "./github.js";
import { ProjectCredentials } from "./ProjectCredentials.jsx";
import { ProjectSetupDialog } from "./ProjectSetupDialog.jsx";

const page = pageForEachTest();
const $ = (selector) => page.host.querySelector(selector);
const $$ = (selector) => [...page.host.querySelectorAll(selector)];
const all = (selector) => [...document.querySelectorAll(selector)];
const button = (text) => findButton(text);
const type = async (input, value) => {
  await act(async () => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
};
const send = async (name, call, event) => {
  await act(async () => window.__ostley_dispatch(name, { call, event }));
  await flush();
};

const OLD = "abc1234def5678901234567890abcdef12345678";
const DETECT = {
  events: [{
    type: "deploy_detect",
    recommendations: [{ id: "vercel", title: "Vercel", recommended: true, login: "yes", reasons: ["static site"], practices: 1, practices_items: ["Preview first"] },
      { id: "render", login: "no", installed: false, install_hint: "brew install render", login_command: "render login", practices_items: [] }],
    platforms: [{ id: "vercel", installed: true, login: "yes", account: "me@x" }, { id: "render", installed: false }],
  }],
};
const request = (nonce, binding) => ({ type: "deploy_approval_request", nonce, kind: binding.to_sha ? "rollback" : "deploy", binding });

describe("the deploy panel", () => {
  it("picks the recommendation, deploys under its own call id and answers the card it shows", async () => {
    const road = commandRoad({ deploy_detect: DETECT, deploy_run: "wait", deploy_answer: null });
    let picked = null;
    await page.render(<DeployPanel folder="/p" target="" onPick={(id) => (picked = id)} />);
    expect(picked).toBe("vercel");
    await page.render(<DeployPanel folder="/p" target="render" onPick={(id) => (picked = id)} />);
    expect($("button.dp-deploy").textContent).toBe("Deploy to Render");
    expect($("button.dp-deploy").disabled).toBe(true);
    expect($(".dp-signin").textContent).toContain("Install (your distribution's package manager), then sign in:");
    await page.render(<DeployPanel folder="/p" target="vercel" onPick={(id) => (picked = id)} />);
    await act(async () => $$("input[name=dp-env]")[1].click());
    await type($("input[name=dp-scope]"), "  team-a ");
    await page.click($("button.dp-deploy"));
    const [, args] = road.calls.find(([cmd]) => cmd === "deploy_run");
    expect(args.opts).toEqual({ target: "vercel", prod: true, project: null, scope: "team-a", region: null });
    expect(args.callId).toMatch(/^dp-[0-9a-z]+-\d+$/);

    await send("deploy-event", "dp-someone-else-1", request("n-other", { environment: "production" }));
    expect($(".dp-approval")).toBe(null);
    await send("deploy-event", args.callId, request("n-1", { environment: "production", sha: OLD }));
    expect($(".dp-approval.dp-prod h4").textContent).toBe("Production deploy: your approval is needed");
    await page.click(page.button("Deny"));
    expect(road.calls.at(-1)).toEqual(["deploy_answer", { nonce: "n-1", approve: false }]);
    expect($(".dp-approval")).toBe(null);
    await send("deploy-event", args.callId, { type: "deploy_denied" });
    await send("deploy-event", args.callId, { type: "deploy_error", message: "exit 1" });
    await act(async () => road.waits.deploy_run.resolve({ code: 1, events: [] }));
    await flush();
    expect($(".dp-outcome").textContent).toBe("Not deployed: the approval was denied.");
    expect($("button.dp-deploy").textContent).toBe("Deploy to Vercel");
  });

  it("takes the events a settled command carries that did not arrive before it settled", async () => {
    commandRoad({ deploy_detect: DETECT, deploy_run: { code: 0, events: [{ type: "deploy_live", url: "https://shop.example", status: 200 }] } });
    await page.render(<DeployPanel folder="/p" target="vercel" onPick={() => {}} />);
    await page.click($("button.dp-deploy"));
    expect($(".dp-live").textContent).toBe("Live: https://shop.example");
  });

  it("gives the approval card the keyboard in the drawing that shows it, not a frame later", async () => {
    // A card that comes with an agent's event is drawn outside any key press, and the effects of such a
    // drawing run in a later task: a key pressed at the moment the card shows would go elsewhere.
    let show = null;
    function Holder() {
      const [shown, setShown] = useState(null);
      show = setShown;
      return shown && <DeployApprovalCard request={shown} onAnswer={() => {}} />;
    }
    await page.render(<Holder />);
    const focusedWhenDrawn = new Promise((resolve) => {
      const watch = new MutationObserver(() => {
        if (!$(".dp-approval")) return;
        watch.disconnect();
        resolve(document.activeElement === $(".dp-approval"));
      });
      watch.observe(page.host, { childList: true, subtree: true });
    });
    globalThis.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      show(request("n-1", { environment: "production", sha: OLD }));
      expect(await focusedWhenDrawn).toBe(true);
    } finally {
      globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    }
    await flush();
  });

  it("says so when the agent cannot detect", async () => {
    commandRoad({ deploy_detect: () => { throw "no agent"; } });
    await page.render(<DeployPanel folder="/p" target="" onPick={() => {}} />);
    expect(page.host.textContent).toBe("Deploy needs a newer coding agent. Update Vemra.");
  });
});

describe("the rollback a deploy proposes", () => {
  const proposed = (from) => ({
    code: 0,
    events: [{ type: "deploy_unverified", url: "https://shop" }, { type: "deploy_rollback_proposal", to: { sha: OLD }, from: { deployment_url: from }, reason: "stale", how: "roll" }],
  });

  async function deployThenRollBack(environment, from = "https://new") {
    const road = commandRoad({ deploy_detect: DETECT, deploy_run: proposed(from), deploy_rollback: "wait", deploy_answer: null });
    await page.render(<DeployPanel folder="/p" target="vercel" onPick={() => {}} />);
    if (environment === "production") await act(async () => $$("input[name=dp-env]")[1].click());
    await page.click($("button.dp-deploy"));
    await page.click(page.button("Approve rollback to abc1234"));
    const [, args] = road.calls.find(([cmd]) => cmd === "deploy_rollback");
    return { road, call: args.callId };
  }
  const answers = (road) => road.calls.filter(([cmd]) => cmd === "deploy_answer").map(([, a]) => a);

  it("answers the very rollback the user approved by itself, once", async () => {
    const { road, call } = await deployThenRollBack("preview");
    await send("deploy-event", call, request("n-1", { to_sha: OLD, from: "https://new", environment: "preview" }));
    expect(answers(road)).toEqual([{ nonce: "n-1", approve: true }]);
    expect($(".dp-approval")).toBe(null);
    await send("deploy-event", call, { type: "deploy_rollback_result", verified: true, to_sha: OLD });
    expect(answers(road)).toHaveLength(1);
    await act(async () => road.waits.deploy_rollback.resolve({ code: 0, events: [] }));
    await flush();
    expect($(".dp-rollback").textContent).toBe("Rolled back: the live URL serves abc1234 again.");
  });

  it("shows the card for a rollback from another deployment, to another build or in another environment", async () => {
    for (const binding of [{ to_sha: OLD, from: "https://other", environment: "preview" }, { to_sha: "ffff" + OLD.slice(4), from: "https://new", environment: "preview" },
      { to_sha: OLD, from: "https://new", environment: "staging" }]) {
      const { road, call } = await deployThenRollBack("preview");
      await send("deploy-event", call, request("n-2", binding));
      expect(answers(road)).toEqual([]);
      expect($(".dp-approval h4")?.textContent).toMatch(/rollback: your approval is needed$/);
      await act(async () => road.waits.deploy_rollback.resolve({ code: 1, events: [] }));
      await flush();
    }
  });

  it("always shows the card for production", async () => {
    const { road, call } = await deployThenRollBack("production");
    await send("deploy-event", call, request("n-3", { to_sha: OLD, from: "https://new", environment: "production" }));
    expect(answers(road)).toEqual([]);
    expect($(".dp-approval.dp-prod h4").textContent).toBe("Production rollback: your approval is needed");
    await page.click(page.button("Approve"));
    expect(answers(road)).toEqual([{ nonce: "n-3", approve: true }]);
  });
});

describe("the credentials", () => {
  function credentials(stored) {
    const keyring = new Map(stored.map((s) => [s.name, s]));
    const projects = [{ id: "p1", name: "shop", local_path: "/p", secret_names: stored.map((s) => s.name), repo_url: "https://github.com/o/shop" }];
    const road = commandRoad({
      project_secret_tiers: () => ({ secrets: [...keyring.values()], allow_preview: false }),
      list_projects: () => projects,
      save_project: ({ project }) => ((projects[0] = project), project),
      set_project_secret: ({ name, tier }) => void keyring.set(name, { name, tier, held: false }),
      delete_project_secret: ({ name }) => void keyring.delete(name),
      set_project_secret_tier: () => null,
    });
    return { road, projects };
  }

  function Panel({ initial, saveNames, ensureSaved }) {
    const [names, setNames] = useState(initial);
    return <ProjectCredentials projectId="p1" names={names} setNames={setNames} saveNames={saveNames} ensureSaved={ensureSaved} />;
  }

  it("stores each name added or removed with the project at once, and keeps no copy of the value", async () => {
    const { road, projects } = credentials([{ name: "API_KEY", tier: "dev", held: false }]);
    const saved = [];
    const saveNames = async (names) => {
      // The Setup dialog saves over the stored record; here the stand-in store shows what it got.
      saved.push(names);
      projects[0] = { ...projects[0], secret_names: names };
    };
    await page.render(<Panel initial={["API_KEY"]} saveNames={saveNames} ensureSaved={async () => {}} />);
    await type($("input[aria-label='Credential name']"), "db_prod_url");
    expect($("input[aria-label='Credential name']").value).toBe("DB_PROD_URL");
    expect($("select[aria-label='Tier for the new credential']").value).toBe("prod");
    await type($("input[aria-label='Credential name']"), "product_key");
    expect($("select[aria-label='Tier for the new credential']").value).toBe("dev");
    expect(page.button("Add").disabled).toBe(true);
    await type($("input[aria-label='Credential value']"), "s3cr3t-planted");
    await page.click(page.button("Add"));
    expect(road.calls.find(([cmd]) => cmd === "set_project_secret")[1]).toEqual({ projectId: "p1", name: "PRODUCT_KEY", value: "s3cr3t-planted", tier: "dev" });
    expect(saved).toEqual([["API_KEY", "PRODUCT_KEY"]]);
    expect($("input[aria-label='Credential value']").value).toBe("");
    const others = road.calls.filter(([cmd]) => cmd !== "set_project_secret");
    expect(JSON.stringify(others)).not.toContain("s3cr3t-planted");
    expect(page.host.innerHTML).not.toContain("s3cr3t-planted");

    const removes = $$(".creds-row button").filter((b) => b.textContent === "Remove");
    await page.click(removes[0]);
    expect(saved.at(-1)).toEqual(["PRODUCT_KEY"]);
    expect($$(".creds-name").map((n) => n.textContent)).toEqual(["PRODUCT_KEY"]);
  });

  it("locks a production tier and counts the names without one", async () => {
    credentials([{ name: "LIVE_TOKEN", tier: "prod", held: false }, { name: "X", tier: null, held: true }]);
    await page.render(<Panel initial={["LIVE_TOKEN", "X"]} saveNames={async () => {}} ensureSaved={async () => {}} />);
    expect($("select[aria-label='Tier for LIVE_TOKEN']").disabled).toBe(true);
    expect($(".creds-untiered").textContent).toBe(
      "1 credential needs a tier. Until you pick one, each is used as Development, except those that look like production: they are held back from tasks.");
    expect([...$("select[aria-label='Tier for X']").options].map((o) => o.textContent)).toEqual(["Not classified", "Development", "Preview", "Production"]);
  });
});

describe("the Setup dialog's credentials", () => {
  it("store a name with the project before Save setup, changing only what the dialog changed", async () => {
    const opened = { id: "p1", name: "shop", repo_url: null, local_path: "/p", deploy_target: null, setup_commands: [], secret_names: [], created: 1, updated: 2 };
    const road = commandRoad({
      list_live_tasks: [], list_restored_tasks: [], worktree_summaries: [], deploy_detect: DETECT,
      save_project: ({ project }) => project,
      project_secret_tiers: { secrets: [], allow_preview: false },
      set_project_secret: null,
    });
    const onClose = vi.fn();
    await page.render(inShell(<ProjectSetupDialog record={opened} onSaved={() => {}} onClose={onClose} />, { prefs: {}, setPrefs: () => {}, go: vi.fn(), project: { active: "/p", info: {} } }));
    await type($("input[aria-label='Credential name']"), "api_key");
    await type($("input[aria-label='Credential value']"), "planted-value-9");
    await page.click(page.button("Add"));
    // Each save tells the back end what the dialog read, so that a field another window changed
    // since (a repository given, say) is kept unless this dialog changed it too.
    const saves = road.calls.filter(([cmd]) => cmd === "save_project").map(([, args]) => args);
    expect(saves).toHaveLength(2);
    for (const { base } of saves) expect(base).toEqual(opened);
    const changed = (project) => Object.keys(project).filter((key) => JSON.stringify(project[key]) !== JSON.stringify(opened[key]));
    // The first save keeps the detected target with the project, the second the new name.
    expect(saves.map(({ project }) => changed(project))).toEqual([["deploy_target"], ["secret_names"]]);
    expect([saves[0].project.deploy_target, saves[1].project.secret_names]).toEqual(["vercel", ["API_KEY"]]);
    expect(JSON.stringify(road.calls.filter(([cmd]) => cmd !== "set_project_secret"))).not.toContain("planted-value-9");
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("the GitHub chip", () => {
  const signedOut = { events: [{ type: "github_status", installed: true, hint: "login" }] };
  const published = (state, more = {}) => ({
    events: [{ type: "github_status", installed: true, login: "octo", origin: { url: "https://github.com/octo/app", github: true, sync: { state, branch: "main", ...more } } }],
  });

  it("signs in with the device code and cancels a sign-in closed halfway", async () => {
    const road = commandRoad({ github_status: signedOut, github_login: "wait", github_login_cancel: null });
    await page.render(<GitHubChip folder="/p/app" />);
    expect($(".gh-chip").textContent).toBe("Sign in to GitHub");
    await page.click($(".gh-chip"));
    await page.click(button("Sign in with GitHub"));
    const [, args] = road.calls.find(([cmd]) => cmd === "github_login");
    expect(args).toMatchObject({ cwd: "/p/app", setupGit: null });
    await send("github-event", "gh-not-mine-1", { type: "github_device_code", code: "NOPE", url: "https://github.com/login/device" });
    expect(document.querySelector(".gh-code")).toBe(null);
    await send("github-event", args.callId, { type: "github_device_code", code: "5C1E-B0A7", url: "https://github.com/login/device" });
    expect(document.querySelector(".gh-code-value").textContent).toBe("5C1E-B0A7");
    expect(document.querySelector(".gh-code").textContent).toContain("Open github.com/login/device ↗");
    await act(async () => document.querySelector(".modal-backdrop").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await flush();
    expect(road.names()).toContain("github_login_cancel");
    expect(document.querySelector(".gh-card")).toBe(null);
  });

  it("offers to let git use the login only once the sign-in's own run has ended", async () => {
    // The back end refuses a second sign-in (which the offer is) until the first one's agent has
    // ended, and the agent reports its success before it ends.
    const road = commandRoad({ github_status: signedOut, github_login: "wait" });
    await page.render(<GitHubChip folder="/p/app" />);
    await page.click($(".gh-chip"));
    await page.click(button("Sign in with GitHub"));
    const [, args] = road.calls.find(([cmd]) => cmd === "github_login");
    await send("github-event", args.callId, { type: "github_setup_git_disclosure", text: "git will use gh's token." });
    await send("github-event", args.callId, { type: "github_login", ok: true, status: { login: "octo" }, setup_git: "skipped" });
    expect(document.querySelector(".gh-ok").textContent).toBe("Signed in as octo.");
    expect(document.querySelector(".gh-setup-git")).toBe(null);
    await act(async () => road.waits.github_login.resolve({ code: 0, events: [] }));
    await flush();
    expect(document.querySelector(".gh-setup-git").textContent).toContain("git will use gh's token.");
    expect(findButton("Allow").disabled).toBe(false);
  });

  it("walks a project made with the publish box through publishing, once", async () => {
    let status = signedOut;
    const road = commandRoad({
      github_status: () => status,
      github_login: { code: 0, events: [{ type: "github_login", ok: true, status: { login: "octo" }, setup_git: "done" }] },
      github_create: ({ name }) => ({ code: 0, events: name === "taken" ? [{ type: "github_error", error: "name_taken", suggestion: "taken-2" }] : [{ type: "github_repo", url: "https://github.com/octo/" + name }] }),
    });
    publishAfterCreate.add("/p/taken");
    await page.render(<GitHubChip folder="/p/taken" />);
    await page.click(button("Sign in with GitHub"));
    expect(document.querySelector(".gh-ok").textContent).toBe("Signed in as octo.");
    status = { events: [{ type: "github_status", installed: true, login: "octo", origin: {} }] };
    await page.click(button("Continue"));
    expect(document.querySelector("input[name=gh-name]").value).toBe("taken");
    expect(publishAfterCreate.has("/p/taken")).toBe(false);
    await page.click(button("Publish"));
    expect(document.querySelector(".gh-refusal").textContent).toContain("That name is already used on your GitHub account.");
    await page.click(button("Use taken-2"));
    await page.click(button("Publish"));
    expect(road.calls.filter(([cmd]) => cmd === "github_create").map(([, a]) => [a.name, a.public, a.yes, a.owner])).toEqual([["taken", false, false, null], ["taken-2", false, false, null]]);
    expect(document.querySelector(".gh-card")).toBe(null);
  });

  it("names the distribution's package manager for gh, and says what the check found", async () => {
    let answer = () => { throw "Install gh with your distribution's package manager (sudo apt install gh), then check again."; };
    const road = commandRoad({ github_status: { events: [{ type: "github_error", error: "gh_missing" }] }, github_install_gh: (args) => answer(args) });
    await page.render(<GitHubChip folder="/p/app" />);
    await page.click($(".gh-chip"));
    expect(document.querySelector(".gh-cmd").textContent).toBe("sudo apt install gh");
    await page.click(button("Check again"));
    expect(document.querySelector(".gh-log").textContent).toBe("Install gh with your distribution's package manager (sudo apt install gh), then check again.");
    answer = () => 0;
    await page.click(button("Check again"));
    expect(document.querySelector(".gh-log").textContent).toBe("The GitHub CLI (gh) is installed.");
    expect(road.names().filter((cmd) => cmd === "github_status")).toHaveLength(3);
  });

  it("pushes what is ahead with one click, never as a new repository", async () => {
    const road = commandRoad({ github_status: published("ahead", { ahead: 3 }), github_create: { code: 0, events: [{ type: "github_repo", url: "https://github.com/octo/app", existed: true }] }, open_url: null });
    await page.render(<GitHubChip folder="/p/app" />);
    expect($(".gh-chip").textContent).toBe("Ahead 3 · Push");
    await page.click($(".gh-chip"));
    expect(document.querySelector(".gh-card").textContent).toContain("3 commits on main are not on GitHub yet.");
    await page.click(button("Push 3 commits"));
    expect(road.calls.find(([cmd]) => cmd === "github_create")[1]).toMatchObject({ name: "app", public: false, yes: true });
    expect(document.querySelector(".gh-card")).toBe(null);
  });
});
