// The deploy and GitHub side of the stand-in agent: `deploy detect|status|run|rollback … --json` and
// `github status|login|create … --json`, each printing the event lines the program relays to the page.
//
// deploy run [--target T] [--prod] [--project P] [--scope S] [--region R]
//     prints a plan and an approval request (a fresh nonce; environment "production" with --prod),
//     then waits for the answer line {"type":"deploy_approval","nonce","decision"} on its input.
//     Approved: deploy_approved; a production run then waits for the program's
//     {"type":"deploy_secrets","nonce","env"} line (appended to STAND_IN_SECRETS_LOG when set), and
//     goes on with deploy lines, its build marker, the live URL and the verification. Denied:
//     deploy_denied, exit 1. STAND_IN_DEPLOY chooses the road:
//       verified (the default)   the live URL serves the build
//       unverified               it does not: a finding and a rollback proposal follow
//       void                     the first approval is voided by a new commit and asked again
//       approved-anyway          reports deploy_approved whatever the answer (a faulty agent)
//       expire                   the request lives one second; the approval is reported too late
//       stderr                   prints nothing, seven lines on standard error, exits 1 (a
//                                rollback too)
//       hang                     asks, then never ends
//       leaky                    as verified, but prints the service key from its environment
//                                and, once handed, each production secret, in event lines and as
//                                plain "export NAME=value" lines
//       stderr-leaky             prints nothing, the service key on standard error, exits 1
// deploy rollback [--scope S]
//     asks for the rollback's approval (binding from STAND_IN_ROLLBACK_ENV, _FROM and _SHA), then
//     reports the rollback's result.
// deploy detect, deploy status
//     print the platforms found (STAND_IN_DETECT: the event as JSON text instead) and the last deploy.
// github status
//     tells how gh stands from $HOME/stand-in-gh.json (first written from STAND_IN_GH_STATE):
//     {"installed", "login", "origin": {"url", "state", "ahead", "behind"} or null}.
// github login [--setup-git|--no-setup-git]
//     prints a device code and, after STAND_IN_GH_LOGIN_MS (1500; "hang" never), signs in as
//     "octo-dev", offering to set git up; already signed in with --setup-git, sets git up at once.
// github create [--name N] [--owner O] [--public] [--yes]
//     publishes (or, with --yes, pushes to the origin): the names "taken" and "leaky" are refused as
//     taken and as holding secrets; an existing origin without --yes asks for confirmation.
//
// With STAND_IN_ACTION_NOISE "not-utf8", every one of these first prints a line that is not UTF-8
// and more than a pipe's worth of lines after it. With STAND_IN_ACTION_LOG naming a file, every start
// appends {argv, cwd, env} there.

import { appendFileSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { randomBytes } from "node:crypto";

function emit(event) {
    process.stdout.write(JSON.stringify(event) + "\n");
}

function flag(argv, name) {
    const at = argv.indexOf(name);
    return at >= 0 ? argv[at + 1] : null;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The lines of standard input, one at a time; null once it has closed or when none came in time.
function inputLines() {
    const queue = [];
    const waiters = [];
    let closed = false;
    const input = createInterface({ input: process.stdin });
    input.on("line", (line) => (waiters.length ? waiters.shift()(line) : queue.push(line)));
    input.on("close", () => {
        closed = true;
        while (waiters.length) waiters.shift()(null);
    });
    return {
        next(timeoutMs) {
            if (queue.length) return Promise.resolve(queue.shift());
            if (closed) return Promise.resolve(null);
            return new Promise((resolve) => {
                const waiter = (line) => {
                    clearTimeout(timer);
                    resolve(line);
                };
                const timer = timeoutMs === undefined ? null : setTimeout(() => {
                    waiters.splice(waiters.indexOf(waiter), 1);
                    resolve(null);
                }, timeoutMs);
                waiters.push(waiter);
            });
        },
        async nextJson(type, timeoutMs) {
            for (;;) {
                const line = await this.next(timeoutMs);
                if (line === null) return null;
                try {
                    const value = JSON.parse(line);
                    if (value.type === type) return value;
                } catch {
                    // not a line of ours
                }
            }
        },
        close() {
            input.close();
        },
    };
}

function noise() {
    process.stdout.write(Buffer.from("caf\xe9 au lait is not UTF-8\n", "latin1"));
    const pad = "x".repeat(120);
    for (let n = 0; n < 1000; n++) emit({ type: "stand_in_filler", n, pad });
}

// ---- deploy ------------------------------------------------------------------------------------

const SHA = "4f2c9e1b7a3d5c8e0f1a2b3c4d5e6f7a8b9c0d1e";
const PREVIOUS_SHA = "abc1234def5678901234567890abcdef12345678";

function detect(env) {
    if (env.STAND_IN_DETECT) return process.stdout.write(env.STAND_IN_DETECT + "\n");
    emit({
        type: "deploy_detect",
        recommendations: [
            {
                id: "vercel",
                title: "Vercel",
                reasons: ["package.json builds a static site", "a vercel.json is present"],
                recommended: true,
                login: "yes",
                token_env: "",
                installed: true,
                install_hint: "npm i -g vercel",
                login_command: "vercel login",
                practices: 2,
                practices_items: ["Preview every branch", "Keep production behind an approval"],
            },
            {
                id: "render",
                title: "Render",
                reasons: ["a Dockerfile is present"],
                recommended: false,
                login: "no",
                token_env: "",
                installed: false,
                install_hint: "npm i -g @render/cli",
                login_command: "render login",
                practices: 1,
                practices_items: ["Name the service id"],
            },
        ],
        platforms: [
            { id: "vercel", installed: true, login: "yes", account: "dev@example.com", config: ["vercel.json"] },
            { id: "render", installed: false, login: "no", account: "", config: [] },
            { id: "fly", installed: true, login: "no", account: "", config: [] },
        ],
        guidance: [{ title: "Static sites deploy as files" }],
        deploy_policy: { platforms: ["vercel", "render", "fly"], note: "" },
    });
}

function approvalRequest(kind, binding, expires) {
    const nonce = "n-" + randomBytes(6).toString("hex");
    emit({
        type: "deploy_approval_request",
        nonce,
        kind,
        expires_in_s: expires,
        steps: kind === "rollback" ? [["vercel", "rollback", binding.to]] : [["npm", "run", "build"], ["vercel", "deploy", ...(binding.environment === "production" ? ["--prod"] : [])]],
        binding,
    });
    return nonce;
}

async function waitForAnswer(input, nonce) {
    const answer = await input.nextJson("deploy_approval");
    if (answer === null) return "gone";
    if (answer.nonce !== nonce) return "wrong-nonce";
    return answer.decision === "approve" ? "approve" : "deny";
}

// An agent that prints nothing and fails: seven lines on standard error, exit 1.
function failQuietly() {
    for (let i = 1; i <= 7; i++) process.stderr.write(`deploy: step ${i} failed\n`);
    process.exitCode = 1;
}

async function deployRun(argv, env) {
    const mode = env.STAND_IN_DEPLOY ?? "verified";
    if (mode === "stderr") return failQuietly();
    if (mode === "stderr-leaky") {
        process.stderr.write(`deploy: the gateway refused the key ${process.env.NESTREL_API_KEY}\n`);
        process.exitCode = 1;
        return;
    }
    const prod = argv.includes("--prod");
    const target = flag(argv, "--target") ?? "vercel";
    const input = inputLines();
    const binding = {
        repo: "github.com/dev/shop",
        sha: SHA,
        platform: target,
        account: "dev@example.com",
        project: flag(argv, "--project") ?? "shop",
        environment: prod ? "production" : "preview",
        region: flag(argv, "--region") ?? "iad1",
        plan_hash: "9d41c0ffee12ab34cd56ef78",
    };
    emit({ type: "deploy_plan", steps: 2 });
    let nonce = approvalRequest("deploy", binding, mode === "expire" ? 1 : 1800);
    if (mode === "hang") return setInterval(() => {}, 1 << 30);
    let answer = await waitForAnswer(input, nonce);
    if (mode === "void" && answer === "approve") {
        emit({ type: "deploy_approval_void", field: "sha" });
        nonce = approvalRequest("deploy", { ...binding, sha: "77aa" + SHA.slice(4) }, 1800);
        answer = await waitForAnswer(input, nonce);
    }
    if (mode === "expire" && answer === "approve") await sleep(1500);
    if (answer === "wrong-nonce") {
        emit({ type: "deploy_error", error: "nonce", message: "the answer was for another request" });
        process.exit(1);
    }
    if (answer !== "approve" && mode !== "approved-anyway") {
        emit({ type: "deploy_denied" });
        // A program that sent the secrets anyway would be caught here.
        await takeSecrets(input, env, nonce, 600);
        process.exit(1);
    }
    emit({ type: "deploy_approved" });
    let secrets = {};
    if (prod) {
        const handed = await takeSecrets(input, env, nonce, mode === "approved-anyway" || mode === "expire" ? 800 : 10000);
        if (handed === null) {
            emit({ type: "deploy_error", error: "no_secrets", message: "the production secrets did not arrive" });
            process.exit(1);
        }
        secrets = handed;
    }
    if (mode === "leaky") {
        emit({ type: "deploy_line", line: `key ${process.env.NESTREL_API_KEY} (${process.env.NESTREL_API_KEY.length} bytes)` });
        for (const [name, value] of Object.entries(secrets)) {
            emit({ type: "deploy_line", line: `${name}=${value}` });
            process.stdout.write(`export ${name}=${value}\n`);
        }
    }
    input.close();
    const count = Object.keys(secrets).length;
    emit({ type: "deploy_line", line: "> npm run build" });
    emit({ type: "deploy_line", line: "built in 2.1s" });
    emit({ type: "deploy_line", line: `> vercel deploy${prod ? " --prod" : ""} (${count} production secret${count === 1 ? "" : "s"})` });
    emit({ type: "deploy_marker", sha: SHA, mode: "plain", marker: SHA, via: "VEMRA_BUILD_SHA" });
    const url = prod ? "https://shop.example.com" : "https://shop-git-main.example.com";
    emit({ type: "deploy_live", url, status: 200 });
    if (mode === "unverified") {
        const marker = { status: "stale", served: PREVIOUS_SHA, expected: SHA };
        emit({ type: "deploy_unverified", url, reason: "the live URL still serves the previous build", marker });
        emit({ type: "deploy_finding", reason: "the build marker did not change", next: ["Wait a minute and check again", "Roll back to the previous build"] });
        emit({
            type: "deploy_rollback_proposal",
            to: { sha: PREVIOUS_SHA, url: "https://shop-prev.example.com" },
            from: { deployment_url: env.STAND_IN_ROLLBACK_FROM ?? "https://shop-new.example.com" },
            reason: "the new build is not served",
            how: "vercel rollback to the previous deployment",
        });
    } else {
        emit({ type: "deploy_verified", url, status: 200, marker: { status: "match", served: SHA, expected: SHA } });
        emit({ type: "deploy_evidence", items: [{ id: "e1", control: "marker", status: "pass", reason: "the live URL serves this commit" }] });
    }
    process.exit(0);
}

// The program's handover line, or null when none came in time.
async function takeSecrets(input, env, nonce, timeoutMs) {
    const handed = await input.nextJson("deploy_secrets", timeoutMs);
    if (handed === null) return null;
    if (env.STAND_IN_SECRETS_LOG) appendFileSync(env.STAND_IN_SECRETS_LOG, JSON.stringify({ nonce: handed.nonce, expected: nonce, env: handed.env }) + "\n");
    return handed.env ?? {};
}

async function deployRollback(argv, env) {
    if (env.STAND_IN_DEPLOY === "stderr") return failQuietly();
    const input = inputLines();
    const binding = {
        platform: "vercel",
        account: "dev@example.com",
        project: "shop",
        environment: env.STAND_IN_ROLLBACK_ENV ?? "preview",
        from: env.STAND_IN_ROLLBACK_FROM ?? "https://shop-new.example.com",
        to: "dpl_previous",
        to_sha: env.STAND_IN_ROLLBACK_SHA ?? PREVIOUS_SHA,
        principal: "dev@example.com",
        plan_hash: "77be11e0aa12",
    };
    const nonce = approvalRequest("rollback", binding, 600);
    const answer = await waitForAnswer(input, nonce);
    if (answer !== "approve") {
        emit({ type: "deploy_denied" });
        process.exit(1);
    }
    input.close();
    emit({ type: "deploy_approved" });
    emit({ type: "deploy_line", line: `> vercel rollback ${binding.to}${flag(argv, "--scope") ? ` --scope ${flag(argv, "--scope")}` : ""}` });
    emit({
        type: "deploy_rollback_result",
        evidence: [{ id: "r1", control: "marker", status: "pass", reason: "the live URL serves the previous build" }],
        to_sha: binding.to_sha,
        url: "https://shop.example.com",
        verified: true,
        noop: false,
    });
    process.exit(0);
}

// ---- github ------------------------------------------------------------------------------------

function ghStatePath(env) {
    return join(env.HOME ?? "/nonexistent", "stand-in-gh.json");
}

function readGhState(env) {
    try {
        return JSON.parse(readFileSync(ghStatePath(env), "utf8"));
    } catch {
        return JSON.parse(env.STAND_IN_GH_STATE ?? '{"installed": true, "login": null, "origin": null}');
    }
}

function writeGhState(env, state) {
    writeFileSync(ghStatePath(env), JSON.stringify(state));
}

function githubStatus(env) {
    const state = readGhState(env);
    if (!state.installed) {
        emit({ type: "github_error", error: "gh_missing", message: "gh is not installed" });
        return;
    }
    if (!state.login) return emit({ type: "github_status", installed: true, hint: "login" });
    const origin = state.origin
        ? {
              url: state.origin.url,
              github: state.origin.github ?? true,
              sync: { state: state.origin.state ?? "up_to_date", branch: "main", ahead: state.origin.ahead ?? 0, behind: state.origin.behind ?? 0 },
          }
        : {};
    emit({ type: "github_status", installed: true, hint: "ok", login: state.login, origin });
}

async function githubLogin(argv, env) {
    const state = readGhState(env);
    if (state.login && argv.includes("--setup-git")) {
        emit({ type: "github_login_line", line: "✓ Configured git protocol" });
        return emit({ type: "github_login", ok: true, status: { login: state.login }, setup_git: "done" });
    }
    emit({ type: "github_login_line", line: "! First copy your one-time code: 5C1E-B0A7" });
    emit({ type: "github_device_code", code: "5C1E-B0A7", url: "https://github.com/login/device" });
    const wait = env.STAND_IN_GH_LOGIN_MS ?? "1500";
    if (wait === "hang") return setInterval(() => {}, 1 << 30);
    await sleep(Number(wait));
    writeGhState(env, { ...state, login: "octo-dev" });
    emit({ type: "github_login_line", line: "✓ Logged in as octo-dev" });
    if (argv.includes("--setup-git")) return emit({ type: "github_login", ok: true, status: { login: "octo-dev" }, setup_git: "done" });
    emit({ type: "github_setup_git_disclosure", text: "git will use gh as its credential helper for github.com." });
    emit({ type: "github_login", ok: true, status: { login: "octo-dev" }, setup_git: "skipped" });
}

function githubCreate(argv, env) {
    const state = readGhState(env);
    if (!state.login) return emit({ type: "github_error", error: "not_signed_in", message: "gh is not signed in" });
    const name = flag(argv, "--name") ?? "project";
    const yes = argv.includes("--yes");
    if (state.origin && !yes)
        return emit({ type: "github_error", error: "confirm_push_required", message: "an origin exists", origin: state.origin.url });
    if (name === "taken")
        return emit({ type: "github_error", error: "name_taken", message: `${state.login}/taken exists`, suggestion: "taken-2" });
    if (name === "leaky")
        return emit({ type: "github_error", error: "secrets_found", message: "found secrets", findings: [{ path: ".env", line: 1, kind: "api_key" }, { path: "config/prod.json", kind: "private_key" }] });
    const existed = Boolean(state.origin);
    const url = state.origin?.url ?? `https://github.com/${state.login}/${name}`;
    writeGhState(env, { ...state, origin: { url, state: "up_to_date" } });
    emit({ type: "github_repo", url, visibility: argv.includes("--public") ? "public" : "private", existed });
}

// Answers `deploy …` and `github …`; false for any other sub-command.
export function actionsCommand(argv, env) {
    const [family, sub] = argv;
    if (family !== "deploy" && family !== "github") return false;
    if (env.STAND_IN_ACTION_LOG)
        appendFileSync(env.STAND_IN_ACTION_LOG, JSON.stringify({ argv, cwd: process.cwd(), env: process.env }) + "\n");
    if (env.STAND_IN_ACTION_NOISE === "not-utf8") noise();
    const run = {
        "deploy detect": () => detect(env),
        "deploy status": () => emit({ type: "deploy_status", last: { url: "https://shop.example.com", verified: true } }),
        "deploy run": () => deployRun(argv, env),
        "deploy rollback": () => deployRollback(argv, env),
        "github status": () => githubStatus(env),
        "github login": () => githubLogin(argv, env),
        "github create": () => githubCreate(argv, env),
    }[`${family} ${sub}`];
    if (!run) {
        process.stderr.write(`stand-in agent: unknown command ${argv.join(" ")}\n`);
        process.exitCode = 64;
        return true;
    }
    Promise.resolve(run()).catch((error) => {
        process.stderr.write(`stand-in agent: ${error?.stack ?? error}\n`);
        process.exit(70);
    });
    return true;
}
