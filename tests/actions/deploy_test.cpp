#include "actions_fixture.h"

#include "platform/process.h"

#include <algorithm>
#include <ranges>

using namespace ostley;

namespace {

// Distinctive, so finding it in a listing, event, reply or log means the secret itself got there.
// The redaction test spells the same text out in its JSON, so the two must change together.
constexpr char const* planted = "planted-prod-value-7731";

class DeployTest : public ActionsTest {
protected:
    // A saved project for the temp folder with secrets of every tier: the prod value is planted.
    void save_project_with_secrets()
    {
        // The folder goes through quote_json because a path may hold characters that JSON escapes.
        // ASSERT returns from the function it stands in, which is why this helper returns void.
        auto saved = call("save_project",
            fmt::format(R"({{"project":{{"id":"shop","name":"Shop","repo_url":null,"local_path":{},"deploy_target":"vercel",)"
                        R"("setup_commands":[],"secret_names":[],"created":1,"updated":1}}}})",
                quote_json(project())));
        ASSERT_FALSE(saved.starts_with("error: ")) << saved;
        struct Secret {
            char const* name;
            std::string value;
            char const* tier;
        };
        // The tier is ready-made JSON, so a string keeps its quotes and null stays bare. Of the
        // four, API_KEY alone should be handed over: API-KEY is prod too, but a dash cannot stand
        // in a shell variable name, and the last two are not prod.
        Secret const secrets[] = {
            { "API_KEY", planted, R"("prod")" },
            { "API-KEY", "dash-named-prod-value", R"("prod")" },
            { "PREVIEW_TOKEN", "preview-value", R"("preview")" },
            { "PLAIN", "untiered-value", "null" },
        };
        for (auto const& s : secrets)
            ASSERT_EQ(call("set_project_secret",
                          fmt::format(R"({{"projectId":"shop","name":"{}","value":"{}","tier":{}}})", s.name, s.value, s.tier)),
                "null");
    }

    void road(std::string const& mode)
    {
        settings(fmt::format(R"("STAND_IN_DEPLOY":"{}","STAND_IN_SECRETS_LOG":{})", mode, quote_json(log("secrets.jsonl").string())));
    }

    // A log that does not exist means no handover was recorded, so it reads as an empty list and
    // not as a failure.
    std::vector<json::Value> handovers() const
    {
        return std::filesystem::exists(log("secrets.jsonl")) ? lines_of(log("secrets.jsonl")) : std::vector<json::Value> {};
    }

    // The exit code a command answered; -1 for an error.
    static int code_of(std::string const& reply)
    {
        // An error reply such as "error: a deploy is already running" is not JSON, so the parse
        // fails, code stays null and the answer is -1, which no exit status can be.
        auto outcome = json::parse(reply);
        auto const* code = outcome ? outcome->find("code") : nullptr;
        return code ? static_cast<int>(code->as_f64()) : -1;
    }

    std::string run_args(std::string const& call_id, std::string const& opts)
    {
        return fmt::format(R"({{"cwd":{},"callId":"{}","opts":{}}})", quote_json(project()), call_id, opts);
    }

    std::string answer(json::Value const& request, bool approve)
    {
        // The nonce ties the answer to one request, so the value passed in must be a
        // deploy_approval_request event; without a nonce member this would dereference null. A
        // bool formats as true or false, which is also its JSON form.
        return call("deploy_answer", fmt::format(R"({{"nonce":{},"approve":{}}})", quote_json(request.find("nonce")->as_string()), approve));
    }

    // Every process line with its environment, as `ps` shows them to any user of the machine.
    static std::string ps_listing()
    {
        // The a and x options take in processes of other users and those without a terminal, e
        // adds the environment, and ww lifts the width limit so that a value far along a long line
        // is not cut off. A failed ps gives an empty text, so a caller must also look for
        // something that has to be there.
        platform::SpawnSpec spec;
        spec.program = "/usr/bin/ps";
        spec.args = { "axeww", "-o", "args" };
        auto captured = platform::run_capture(spec, {}, std::chrono::seconds(20));
        return captured ? captured->out : "";
    }
};

}

TEST_F(DeployTest, AProductionDeployGetsItsSecretsOnlyAfterTheUsersApproval)
{
    save_project_with_secrets();
    road("verified");
    // The background command writes its answer through a pointer to this string, so it is declared
    // before the runner and read after join.
    std::string reply;
    // Blanks around the target are cut, and an empty project and a null scope give no flag, which
    // is why the arguments checked below hold target, prod and region alone.
    auto runner = start("deploy_run", run_args("dp-prod", R"({"target":"  vercel ","prod":true,"project":"","scope":null,"region":"eu"})"), &reply);
    auto request = wait_event("dp-prod", "deploy_approval_request");
    EXPECT_EQ(request.find("binding")->find("environment")->as_string(), "production");
    // Waiting for the answer, the agent holds no secret: not in its environment, not on a command line.
    EXPECT_TRUE(handovers().empty());
    auto listing = ps_listing();
    // Finding the agent's own command line first proves the listing worked; an empty listing would
    // pass the next check without showing anything.
    EXPECT_NE(listing.find("stand_in_agent.mjs deploy run"), std::string::npos);
    EXPECT_EQ(listing.find(planted), std::string::npos);
    EXPECT_EQ(answer(request, true), "null");
    runner.join();

    EXPECT_EQ(code_of(reply), 0) << reply;
    EXPECT_TRUE(events_of("dp-prod").back().find("type")->as_string() == "deploy_evidence") << reply;
    EXPECT_EQ(started_argv().at(0),
        (std::vector<std::string> { "deploy", "run", "--target", "vercel", "--prod", "--region", "eu", "--json" }));
    // One handover, for the approved request: the prod secret whose name makes a variable, nothing else.
    auto handed = handovers();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].find("nonce")->as_string(), request.find("nonce")->as_string());
    EXPECT_EQ(json::write_compact(*handed[0].find("env")), fmt::format(R"({{"VEMRA_PROD_SECRET__API_KEY":"{}"}})", planted));
    // The value reached neither the page nor the agent's environment.
    for (auto const& e : events())
        EXPECT_EQ(e.payload.find(planted), std::string::npos) << e.payload;
    EXPECT_EQ(reply.find(planted), std::string::npos);
    EXPECT_EQ(read_text(log("starts.jsonl")).find(planted), std::string::npos);
    EXPECT_EQ(read_text(log("starts.jsonl")).find("VEMRA_PROD_SECRET__"), std::string::npos);
}

TEST_F(DeployTest, ADeniedExpiredOrUngivenApprovalNeverSeesTheSecrets)
{
    save_project_with_secrets();
    struct Case {
        char const* mode;
        bool approve;
        char const* last_event;
    };
    // All three runs end with code 1, so the last event is what tells a plain denial from a run
    // the deploy step turned down.
    Case const cases[] = {
        { "verified", false, "deploy_denied" },
        // The agent claims an approval that the user refused: the program does not believe it.
        { "approved-anyway", false, "deploy_error" },
        // The request lived one second; the approval reached the deploy step after that.
        { "expire", true, "deploy_error" },
    };
    for (auto const& c : cases) {
        road(c.mode);
        std::string reply;
        std::string call_id = fmt::format("dp-{}", c.mode);
        auto runner = start("deploy_run", run_args(call_id, R"({"target":"vercel","prod":true})"), &reply);
        auto request = wait_event(call_id, "deploy_approval_request");
        // The reply is null in the expired case too: it says the answer was passed on, and the
        // refusal shows up later in the run's own result.
        EXPECT_EQ(answer(request, c.approve), "null");
        runner.join();
        EXPECT_EQ(code_of(reply), 1) << c.mode << reply;
        EXPECT_EQ(events_of(call_id).back().find("type")->as_string(), c.last_event) << c.mode;
        EXPECT_TRUE(handovers().empty()) << c.mode;
    }
    for (auto const& e : events())
        EXPECT_EQ(e.payload.find(planted), std::string::npos);
}

TEST_F(DeployTest, AVoidedApprovalIsAskedAgainAndOnlyTheNewOneCounts)
{
    save_project_with_secrets();
    road("void");
    std::string reply;
    auto runner = start("deploy_run", run_args("dp-void", R"({"target":"vercel","prod":true})"), &reply);
    auto first = wait_event("dp-void", "deploy_approval_request");
    EXPECT_EQ(answer(first, true), "null");
    wait_event("dp-void", "deploy_approval_void");
    json::Value second;
    // Both requests share one call id, so the loop counts them until there are two. It gives up
    // after 200 tries of 50 ms, about ten seconds.
    for (int tries = 0; tries < 200; ++tries) {
        auto requests = events_of("dp-void");
        auto count = std::ranges::count_if(requests, [](auto const& e) { return e.find("type")->as_string() == "deploy_approval_request"; });
        if (count == 2) {
            // Searching from the end finds the newer request; a forward search would return the
            // voided one.
            second = *std::ranges::find_if(requests | std::views::reverse,
                [](auto const& e) { return e.find("type")->as_string() == "deploy_approval_request"; });
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // If the second request never came, second is still the default value, and stopping here keeps
    // the find calls below from dereferencing null.
    ASSERT_TRUE(second.is_object());
    EXPECT_NE(second.find("nonce")->as_string(), first.find("nonce")->as_string());
    EXPECT_EQ(answer(second, true), "null");
    runner.join();
    EXPECT_EQ(code_of(reply), 0) << reply;
    auto handed = handovers();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].find("nonce")->as_string(), second.find("nonce")->as_string());
}

TEST_F(DeployTest, APreviewDeployAndARollbackTakeNoSecrets)
{
    save_project_with_secrets();
    road("verified");
    std::string reply;
    auto runner = start("deploy_run", run_args("dp-pre", R"({"target":" vercel ","prod":false,"project":"","scope":null,"region":null})"), &reply);
    EXPECT_EQ(answer(wait_event("dp-pre", "deploy_approval_request"), true), "null");
    runner.join();
    EXPECT_EQ(code_of(reply), 0) << reply;

    // A scope of blanks counts as not given, so no --scope reaches the agent. Reply can be used
    // again because the first runner has been joined.
    auto rollback = start("deploy_rollback", fmt::format(R"({{"cwd":{},"callId":"dp-rb","scope":"   "}})", quote_json(project())), &reply);
    auto request = wait_event("dp-rb", "deploy_approval_request");
    EXPECT_EQ(request.find("kind")->as_string(), "rollback");
    EXPECT_EQ(answer(request, true), "null");
    rollback.join();
    EXPECT_EQ(events_of("dp-rb").back().find("type")->as_string(), "deploy_rollback_result") << reply;

    auto argv = started_argv();
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], (std::vector<std::string> { "deploy", "run", "--target", "vercel", "--json" }));
    EXPECT_EQ(argv[1], (std::vector<std::string> { "deploy", "rollback", "--json" }));
    // Both runs were approved and prod secrets are stored, so an empty log shows that approval by
    // itself does not release them.
    EXPECT_TRUE(handovers().empty());
}

// The service key in the agent's environment and the production secrets handed to it never reach
// the page or the command's answer in clear, however the agent prints them: in an event's text, on
// a plain line, or in the standard-error lines that stand in for the events of a failed run. A short
// secret goes where it stands as a value of its own.
TEST_F(DeployTest, TheKeyAndTheHandedSecretsAreRedactedInWhatTheRunTells)
{
    ASSERT_FALSE(call("save_project",
        fmt::format(R"({{"project":{{"id":"shop","name":"Shop","repo_url":null,"local_path":{},"deploy_target":"vercel"}}}})", quote_json(project())))
                     .starts_with("error: "));
    for (auto const* secret : { R"("API_KEY","value":"planted-prod-value-7731")", R"("PIN","value":"k7q2")" })
        ASSERT_EQ(call("set_project_secret", fmt::format(R"({{"projectId":"shop","name":{},"tier":"prod"}})", secret)), "null");
    road("leaky");
    std::string reply;
    auto runner = start("deploy_run", run_args("dp-leak", R"({"target":"vercel","prod":true})"), &reply);
    EXPECT_EQ(answer(wait_event("dp-leak", "deploy_approval_request"), true), "null");
    runner.join();
    ASSERT_EQ(code_of(reply), 0) << reply;

    std::vector<std::string> lines;
    for (auto const& event : events_of("dp-leak"))
        if (auto const* line = event.find("line"))
            lines.push_back(line->as_string());
    auto has = [&](std::string const& line) { return std::ranges::find(lines, line) != lines.end(); };
    EXPECT_TRUE(has("key [REDACTED] (18 bytes)")) << fmt::format("{}", fmt::join(lines, "\n"));
    for (auto const* line : { "VEMRA_PROD_SECRET__API_KEY=[REDACTED]", "export VEMRA_PROD_SECRET__API_KEY=[REDACTED]",
             "VEMRA_PROD_SECRET__PIN=[REDACTED]", "export VEMRA_PROD_SECRET__PIN=[REDACTED]" })
        EXPECT_TRUE(has(line)) << line << "\n" << fmt::format("{}", fmt::join(lines, "\n"));
    for (auto const* secret : { service_key, planted, "k7q2" }) {
        for (auto const& e : events())
            EXPECT_EQ(e.payload.find(secret), std::string::npos) << secret << ": " << e.payload;
        EXPECT_EQ(reply.find(secret), std::string::npos) << secret;
    }

    // This mode ends without asking for approval, so a plain call that blocks until the end will
    // do. The standard-error line becomes event 0 and must be redacted like any other.
    road("stderr-leaky");
    auto failed = call("deploy_run", run_args("dp-tail", R"({"target":"vercel","prod":false})"));
    EXPECT_EQ(code_of(failed), 1) << failed;
    EXPECT_EQ(events_of("dp-tail").at(0).find("line")->as_string(), "deploy: the gateway refused the key [REDACTED]");
    EXPECT_EQ(failed.find(service_key), std::string::npos) << failed;
}

TEST_F(DeployTest, OneRunAtATimeWhileDetectAndStatusLeaveItsApprovalChannelAlone)
{
    road("hang");
    auto cwd = quote_json(project());
    // With no run there is nobody to pass the answer to, which is an error, while a cancel with
    // nothing to stop still answers null.
    EXPECT_EQ(call("deploy_answer", R"({"nonce":"n-1","approve":true})"), "error: no deploy is waiting for an approval");
    EXPECT_EQ(call("deploy_cancel", "{}"), "null");

    std::string reply;
    auto runner = start("deploy_run", run_args("dp-hang", R"({"target":"vercel","prod":false})"), &reply);
    auto request = wait_event("dp-hang", "deploy_approval_request");
    EXPECT_EQ(call("deploy_rollback", fmt::format(R"({{"cwd":{},"callId":"dp-second","scope":null}})", cwd)), "error: a deploy is already running");
    EXPECT_EQ(call("deploy_run", run_args("dp-third", R"({"prod":false})")), "error: a deploy is already running");
    EXPECT_TRUE(events_of("dp-second").empty());
    EXPECT_TRUE(events_of("dp-third").empty());
    // Detect and status run beside it and, once they are done, the run still takes its answers.
    EXPECT_TRUE(call("deploy_detect", fmt::format(R"({{"cwd":{},"callId":"dp-detect"}})", cwd)).starts_with(R"({"code":0,)"));
    EXPECT_TRUE(call("deploy_status", fmt::format(R"({{"cwd":{},"callId":"dp-status"}})", cwd)).starts_with(R"({"code":0,)"));
    // One is too long, one has a character that is not accepted, and one is empty. They are tried
    // while a deploy is waiting, so the reply is about the nonce itself.
    for (auto const& nonce : { std::string(65, 'a'), std::string("n_1"), std::string() })
        EXPECT_EQ(call("deploy_answer", fmt::format(R"({{"nonce":"{}","approve":true}})", nonce)), "error: invalid approval nonce " + quote_json(nonce));
    // A denial does not end this mode's run, so the cancel below is what stops it: 137 is 128 plus
    // 9, the status of a process ended by SIGKILL.
    EXPECT_EQ(answer(request, false), "null");

    EXPECT_EQ(call("deploy_cancel", "{}"), "null");
    runner.join();
    EXPECT_TRUE(reply.starts_with(R"({"code":137,)")) << reply;
    EXPECT_EQ(call("deploy_cancel", "{}"), "null");
    EXPECT_EQ(call("deploy_answer", R"({"nonce":"n-1","approve":true})"), "error: no deploy is waiting for an approval");
    // The slot is free again.
    road("stderr");
    EXPECT_EQ(call("deploy_rollback", fmt::format(R"({{"cwd":{},"callId":"dp-after","scope":"team-a"}})", cwd)),
        R"({"code":1,"events":[{"line":"deploy: step 3 failed\ndeploy: step 4 failed\ndeploy: step 5 failed\ndeploy: step 6 failed\ndeploy: step 7 failed","type":"deploy_raw"}]})");
    EXPECT_EQ(started_argv().back(), (std::vector<std::string> { "deploy", "rollback", "--scope", "team-a", "--json" }));
}
