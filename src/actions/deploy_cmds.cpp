/*
 * Builds the agent call for each deploy command and oversees the approval of production deploys.
 * Detect and status go to run_deploy_action without a slot; run and rollback pass through
 * run_exclusive_deploy, which holds the slot's claim until the agent has ended. While the agent
 * prints, watch_approval sees each event: a request is recorded in the slot, and a reported
 * approval in a production run leads to hand_over_secrets. The user's answer arrives between those
 * two events, through the same slot but from another command.
 */
#include "actions/deploy_cmds.h"

#include "actions/agent_action.h"
#include "base/unicode_text.h"
#include "shell/projects_store.h"
#include "signin/credential_store.h"
#include "signin/project_secrets.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace ostley::actions {

namespace {

    // An approval request that names no lifetime lasts this long.
    constexpr double default_approval_seconds = 1800;

    // Blank text counts as absent, so a field holding "  " adds no flag. Passed on, it would fail
    // the whole run in check_flag_value, which refuses an empty value.
    std::optional<std::string> trimmed_or_absent(std::optional<std::string> text)
    {
        if (!text)
            return std::nullopt;
        auto trimmed = trim_unicode(*text);
        if (trimmed.empty())
            return std::nullopt;
        return std::string(trimmed);
    }

    std::string_view kind_word(DeployKind kind)
    {
        switch (kind) {
        case DeployKind::Detect:
            return "detect";
        case DeployKind::Status:
            return "status";
        case DeployKind::Run:
            return "run";
        case DeployKind::Rollback:
            return "rollback";
        }
        // Reached by no named kind; it covers a value outside the enumeration.
        return "";
    }

    void add_flag(std::vector<Flag>& flags, std::string_view name, std::optional<std::string> const& value)
    {
        if (value)
            flags.push_back({ std::string(name), value });
    }

    // For a run with target "web", prod and scope "team" the flags are `--target web --prod
    // --scope team`. A rollback given the same options gets `--scope team`, and detect and status
    // get none.
    std::vector<Flag> deploy_flags(DeployKind kind, RunArgs const& args)
    {
        std::vector<Flag> flags;
        if (kind == DeployKind::Run) {
            add_flag(flags, "--target", args.target);
            if (args.prod)
                flags.push_back({ "--prod", std::nullopt });
            add_flag(flags, "--project", args.project);
        }
        if (kind == DeployKind::Run || kind == DeployKind::Rollback)
            add_flag(flags, "--scope", args.scope);
        if (kind == DeployKind::Run)
            add_flag(flags, "--region", args.region);
        return flags;
    }

    // Overwrites a text that held secret values before its memory goes back.
    void wipe(std::string& text) { std::ranges::fill(text, '\0'); }

    // The production secrets go to the agent's input once, when its approval is one the user gave;
    // from then on the run's output hides their values.
    void hand_over_secrets(DeploySlot& slot, std::string const& folder, tasks::Redactor& hidden)
    {
        // Taking the nonce also marks the handover as done, so the agent repeating its report does
        // not bring the secrets a second time.
        auto nonce = slot.take_approved_production();
        if (!nonce) {
            std::fputs("[deploy] production secrets withheld: the agent reported an approval the user did not give "
                       "for its latest production request in time\n",
                stderr);
            return;
        }
        // Built as a DeployInput rather than a bare SecretHandover, because the variant's
        // description adds the "type" the agent tells lines apart by. The reference below fills it
        // in place, without another copy of the secrets.
        DeployInput input { SecretHandover { .nonce = *nonce } };
        auto& handover = std::get<SecretHandover>(input);
        for (auto& [name, value] : prod_secrets_for_folder(folder)) {
            // Must come before the move below, which takes the value away, and before the write,
            // after which the agent could print it.
            hidden.add(value);
            handover.env.insert_or_assign(std::move(name), std::move(value));
        }
        auto line = json::to_compact(input);
        // The values are overwritten once the line holds them, the line itself after the write,
        // whether that succeeded or not.
        for (auto& [name, value] : handover.env)
            wipe(value);
        if (auto written = slot.write_line(line); !written)
            std::fputs(fmt::format("[deploy] production secrets not handed over: {}\n", written.error().message).c_str(), stderr);
        wipe(line);
    }

    void watch_approval(DeploySlot& slot, json::Value const& event, bool production, std::string const& folder, tasks::Redactor& hidden)
    {
        auto type = event.find("type");
        if (!type || !type->is_string())
            return;
        if (type->as_string() == "deploy_approval_request") {
            auto nonce = event.find("nonce");
            if (!nonce || !nonce->is_string())
                return;
            // A request without a binding or an environment counts as not production, so approving
            // it releases no secrets.
            auto const* binding = event.find("binding");
            auto const* environment = binding ? binding->find("environment") : nullptr;
            auto const* lifetime = event.find("expires_in_s");
            double seconds = lifetime && lifetime->is_number() ? lifetime->as_f64() : default_approval_seconds;
            // An `expires_in_s` of 600 gives ten minutes from now. A negative one is raised to 0,
            // so the request has run out by the time an answer could arrive.
            auto expires = std::chrono::steady_clock::now()
                + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
            slot.saw_request({ nonce->as_string(), environment && environment->string_or("") == "production", expires });
        } else if (type->as_string() == "deploy_approved" && production) {
            // Two separate signs of production are needed: the run was started with `--prod`,
            // tested here, and the request named that environment, tested by the slot.
            hand_over_secrets(slot, folder, hidden);
        }
    }

    // The agent of a detect or a status (no slot), or of a run or rollback (the slot carries its
    // input for the approval answers, and is emptied when it ends, whatever the outcome).
    Result<AgentRunOutcome> start_deploy_agent(platform::WebviewShell& app, DeploySlot* slot, AgentAction const& action, bool production)
    {
        RunHooks hooks;
        if (slot) {
            hooks.started = [slot](platform::Child& child) { slot->fill(child.id(), child.take_stdin()); };
            // Holding `action` by reference is enough, since run_agent_action calls the hooks
            // before it returns.
            hooks.observe = [slot, production, &action](json::Value const& event, tasks::Redactor& hidden) {
                watch_approval(*slot, event, production, action.folder, hidden);
            };
        }
        auto outcome = run_agent_action(app, action, hooks);
        // After this an answer gets an error, and a late cancel cannot hit an unrelated process
        // that has been given the old id.
        if (slot)
            slot->empty();
        return outcome;
    }

    Result<AgentRunOutcome> run_deploy_action(
        platform::WebviewShell& app, DeploySlot* slot, std::string const& cwd, std::string call_id, DeployKind kind, RunArgs const& args)
    {
        auto action = TRY(prepare_action(app, Family::Deploy, cwd, std::move(call_id)));
        action.sub_command = kind_word(kind);
        action.flags = deploy_flags(kind, args);
        action.approval_channel = slot != nullptr;
        // Without stored credentials the run still goes ahead; its environment then carries no
        // gateway access.
        if (auto credentials = signin::load_gateway_credentials())
            action.credentials = std::move(*credentials);
        return start_deploy_agent(app, slot, action, kind == DeployKind::Run && args.prod);
    }

    Result<AgentRunOutcome> run_exclusive_deploy(
        platform::WebviewShell& app, DeploySlot& slot, std::string const& cwd, std::string call_id, DeployKind kind, RunArgs const& args)
    {
        // A refused caller must not release, as that would free the claim of the deploy in
        // progress.
        if (!slot.claim())
            return fail("a deploy is already running");
        // Kept as a separate function so that its early error returns, such as a bad folder, still
        // come back here and reach the release.
        auto outcome = run_deploy_action(app, &slot, cwd, std::move(call_id), kind, args);
        slot.release();
        return outcome;
    }

}

RunArgs normalize_run_args(RunArgs args)
{
    args.target = trimmed_or_absent(std::move(args.target));
    args.project = trimmed_or_absent(std::move(args.project));
    args.scope = trimmed_or_absent(std::move(args.scope));
    args.region = trimmed_or_absent(std::move(args.region));
    return args;
}

tasks::EnvList prod_secrets_for_folder(std::string_view folder)
{
    tasks::EnvList env;
    std::filesystem::path wanted(folder);
    // Both sides are compared as canonical paths, so `folder` has to be canonical already, as the
    // action's folder is. Projects whose folder cannot be resolved are skipped, the first match
    // supplies the secrets, and no match gives an empty list.
    for (auto const& project : shell::load_projects()) {
        auto canonical = resolve_project_folder(project.local_path);
        if (!canonical || std::filesystem::path(*canonical) != wanted)
            continue;
        // The prefix goes in front of the stored name, so a secret "API_KEY" arrives as the prefix
        // followed by "API_KEY".
        for (auto& secret : signin::secrets_for_deploy(project.id))
            env.emplace_back("VEMRA_PROD_SECRET__" + secret.name, std::move(secret.value));
        break;
    }
    return env;
}

Result<AgentRunOutcome> deploy_detect(platform::WebviewShell& app, std::string const& cwd, std::string call_id)
{
    // No slot means no claim and no input pipe, so this can run while a deploy is in progress.
    return run_deploy_action(app, nullptr, cwd, std::move(call_id), DeployKind::Detect, {});
}

Result<AgentRunOutcome> deploy_status(platform::WebviewShell& app, std::string const& cwd, std::string call_id)
{
    return run_deploy_action(app, nullptr, cwd, std::move(call_id), DeployKind::Status, {});
}

Result<AgentRunOutcome> deploy_run(platform::WebviewShell& app, DeploySlot& slot, std::string const& cwd, std::string call_id, RunArgs opts)
{
    return run_exclusive_deploy(app, slot, cwd, std::move(call_id), DeployKind::Run, normalize_run_args(std::move(opts)));
}

Result<AgentRunOutcome> deploy_rollback(
    platform::WebviewShell& app, DeploySlot& slot, std::string const& cwd, std::string call_id, std::optional<std::string> scope)
{
    // `prod` stays false, so a rollback hands over no production secrets, whatever the agent
    // reports.
    RunArgs args;
    args.scope = trimmed_or_absent(std::move(scope));
    return run_exclusive_deploy(app, slot, cwd, std::move(call_id), DeployKind::Rollback, args);
}

}
