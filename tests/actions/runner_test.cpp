#include "actions_fixture.h"

#include "actions/agent_action.h"

using namespace ostley;
using namespace ostley::actions;

namespace {

// An agent script of the test's own, run by node as the coding agent would be.
class ScriptAgentTest : public ActionsTest {
protected:
    // Can be called again in one test: the script is overwritten, and emplace ends the earlier
    // ScopedEnv before it makes the next, so two never overlap.
    void agent(std::string const& body)
    {
        write_text(m_script.path() / "agent.mjs", body);
        m_bundle.emplace("OSTLEY_AGENT_BUNDLE", (m_script.path() / "agent.mjs").string());
    }

private:
    // Declared before m_bundle so that it is destroyed after it: the variable stops pointing at
    // the script before the folder goes.
    TempFolder m_script;
    std::optional<ScopedEnv> m_bundle;
};

std::string env_of(json::Value const& start, std::string_view name)
{
    // The marker keeps a variable that is missing apart from one set to an empty text. The record
    // must have an env member, since that lookup is not checked.
    auto const* value = start.find("env")->find(name);
    return value ? value->as_string() : "<unset>";
}

}

TEST_F(ScriptAgentTest, RelaysEachLineAsAnEventUnderTheCallId)
{
    // Six lines make four events: the line of blanks and the empty line are dropped, the carriage
    // return is cut, an array passes as it is, and the last line counts although no newline ends
    // it.
    agent(R"(process.stdout.write('{"type":"deploy_line","line":"one"}\nnot json\r\n   \n\n[1,2]\n{"type":"deploy_live","url":"u"}');)");
    auto reply = call("deploy_detect", fmt::format(R"({{"cwd":{},"callId":"dp-k9-1"}})", quote_json(project())));
    EXPECT_EQ(reply,
        R"({"code":0,"events":[{"line":"one","type":"deploy_line"},{"line":"not json","type":"deploy_raw"},[1,2],{"type":"deploy_live","url":"u"}]})");
    auto relayed = events("deploy-event");
    ASSERT_EQ(relayed.size(), 4u);
    EXPECT_EQ(relayed[1].payload, R"({"call":"dp-k9-1","event":{"line":"not json","type":"deploy_raw"}})");
    EXPECT_TRUE(events("github-event").empty());

    // GitHub lines travel on their own event with their own raw type; the call id is passed on as given.
    auto github = call("github_status", fmt::format(R"({{"cwd":{},"callId":"gh \"odd\""}})", quote_json(project())));
    EXPECT_EQ(events("github-event").at(1).payload, R"({"call":"gh \"odd\"","event":{"line":"not json","type":"github_raw"}})");
}

TEST_F(ScriptAgentTest, StandardErrorStandsInOnlyForARunWithoutEvents)
{
    struct Case {
        char const* script;
        char const* result;
    };
    // Standard error becomes an event when three things meet: a non-zero exit, no event on
    // standard output, and some text that is not blank. So the warning with exit 0 and the blank
    // lines with exit 3 both give an empty list.
    Case const cases[] = {
        // Seven lines: the last five, joined.
        { R"(for (let i = 1; i <= 7; i++) process.stderr.write(`e${i}\r\n`); process.exitCode = 1;)",
            R"({"code":1,"events":[{"line":"e3\ne4\ne5\ne6\ne7","type":"deploy_raw"}]})" },
        { R"(process.stderr.write("only line\n"); process.exitCode = 1;)", R"({"code":1,"events":[{"line":"only line","type":"deploy_raw"}]})" },
        // An event was printed: standard error is not shown.
        { R"(console.log('{"type":"deploy_error","message":"m"}'); process.stderr.write("boom\n"); process.exitCode = 2;)",
            R"({"code":2,"events":[{"message":"m","type":"deploy_error"}]})" },
        { R"(process.stderr.write("warning\n");)", R"({"code":0,"events":[]})" },
        { R"(process.stderr.write("  \n\n"); process.exitCode = 3;)", R"({"code":3,"events":[]})" },
        { "", R"({"code":0,"events":[]})" },
    };
    for (auto const& c : cases) {
        agent(c.script);
        EXPECT_EQ(call("deploy_status", fmt::format(R"({{"cwd":{},"callId":"dp-1"}})", quote_json(project()))), c.result) << c.script;
    }
}

TEST_F(ActionsTest, ReadsPastALineThatIsNotUtf8ToTheEnd)
{
    // The stand-in prints a line with a Latin-1 byte, then more than a pipe holds: a reader that
    // stopped at the bad line would leave it blocked for ever.
    settings(R"("STAND_IN_ACTION_NOISE":"not-utf8")");
    auto reply = call("github_status", fmt::format(R"({{"cwd":{},"callId":"gh-noise"}})", quote_json(project())));
    // An error reply is swapped for null before parsing, so the test stops at the assertion and
    // prints the reply instead of throwing from value().
    auto outcome = json::parse(reply.substr(0, 1) == "{" ? reply : "null").value();
    ASSERT_TRUE(outcome.is_object()) << reply;
    auto const& relayed = outcome.find("events")->as_array();
    // The bad line at the front, the status at the back and 1000 lines between them.
    ASSERT_EQ(relayed.size(), 1002u);
    // EF BF BD is the UTF-8 form of U+FFFD, which replaces the single bad byte. The space after
    // the last escape matters, as a hex escape runs on over any hex digit that follows.
    EXPECT_EQ(json::write_compact(relayed.front()), "{\"line\":\"caf\xEF\xBF\xBD au lait is not UTF-8\",\"type\":\"github_raw\"}");
    EXPECT_EQ(relayed.back().find("type")->as_string(), "github_status");
    EXPECT_EQ(events("github-event").size(), 1002u);
}

TEST_F(ActionsTest, RefusesAFolderOrFlagValueBeforeStartingAnything)
{
    write_text(home() / "a-file", "x");
    struct Case {
        std::string command;
        std::string args;
        std::string error;
    };
    std::string const cwd = quote_json(project());
    Case const cases[] = {
        { "deploy_detect", R"({"cwd":"rel/x","callId":"c"})", R"(error: not a project folder: "rel/x")" },
        { "deploy_detect", fmt::format(R"({{"cwd":{},"callId":"c"}})", quote_json((home() / "gone").string())),
            fmt::format(R"(error: not a project folder: "{}")", (home() / "gone").string()) },
        { "github_status", fmt::format(R"({{"cwd":{},"callId":"c"}})", quote_json((home() / "a-file").string())),
            fmt::format(R"(error: not a project folder: "{}")", (home() / "a-file").string()) },
        { "deploy_detect", R"({"cwd":"/tmp/say \"hi\"\n","callId":"c"})", R"(error: not a project folder: "/tmp/say \"hi\"\n")" },
        { "deploy_run", fmt::format(R"({{"cwd":{},"callId":"c","opts":{{"target":"-rf","prod":false}}}})", cwd), R"(error: invalid value "-rf")" },
        { "deploy_run", fmt::format(R"({{"cwd":{},"callId":"c","opts":{{"target":"vercel","prod":true,"region":"eu\u0085x"}}}})", cwd),
            R"(error: invalid value "eu\u{85}x")" },
        { "deploy_rollback", fmt::format(R"({{"cwd":{},"callId":"c","scope":"team\tb"}})", cwd), R"(error: invalid value "team\tb")" },
        { "github_create", fmt::format(R"({{"cwd":{},"callId":"c","name":"","owner":null,"public":false,"yes":false}})", cwd),
            R"(error: invalid value "")" },
        { "github_create", fmt::format(R"({{"cwd":{},"callId":"c","name":"app","owner":"   ","public":false,"yes":false}})", cwd),
            R"(error: invalid value "")" },
        { "github_create", fmt::format(R"({{"cwd":{},"callId":"c","name":" --force ","owner":null,"public":true,"yes":false}})", cwd),
            R"(error: invalid value "--force")" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(call(c.command, c.args), c.error) << c.command << " " << c.args;
    EXPECT_TRUE(started_argv().empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(ActionsTest, AMissingAgentScriptIsTold)
{
    ScopedEnv bundle("OSTLEY_AGENT_BUNDLE", std::nullopt);
    // The home is moved to a path this test does not create, so a script under the usual one
    // cannot be found in its place.
    ScopedEnv dev_home("HOME", (home() / "empty").string());
    auto reply = call("deploy_detect", fmt::format(R"({{"cwd":{},"callId":"c"}})", quote_json(project())));
    EXPECT_TRUE(reply.starts_with("error: Ostley can't find its coding agent (nestrel-agent.mjs)")) << reply;
}

TEST_F(ActionsTest, EachFamilyGetsItsOwnEnvironmentBuiltFromNothing)
{
    ScopedEnv proxy("HTTPS_PROXY", "http://proxy.example:3128");
    ScopedEnv gh_config("GH_CONFIG_DIR", "/home/dev/.config/gh");
    ScopedEnv stray("OSTLEY_STRAY_VARIABLE", "never passed");
    ScopedEnv own_key("NESTREL_API_KEY", "the program's own, never passed");
    auto cwd = quote_json(project());
    ASSERT_TRUE(call("deploy_detect", fmt::format(R"({{"cwd":{},"callId":"c"}})", cwd)).starts_with(R"({"code":0,)"));
    ASSERT_TRUE(call("github_status", fmt::format(R"({{"cwd":{},"callId":"c"}})", cwd)).starts_with(R"({"code":0,)"));
    // Both sources of credentials are taken away, so the third start runs signed out.
    ostley::signin::set_credentials_cache(std::nullopt);
    ostley::signin::use_credential_store(nullptr);
    auto signed_out = call("deploy_status", fmt::format(R"({{"cwd":{},"callId":"c"}})", cwd));

    auto starts = lines_of(log("starts.jsonl"));
    ASSERT_EQ(starts.size(), 3u);
    auto const& deploy = starts[0];
    auto const& github = starts[1];
    EXPECT_EQ(deploy.find("cwd")->as_string(), project());
    struct Case {
        char const* name;
        std::string deploy;
        std::string github;
    };
    // The program's own NESTREL_API_KEY was set above to another text, so finding service_key in
    // the deploy column shows that the inherited value was not passed on. The proxy goes to both
    // families, GH_CONFIG_DIR to GitHub alone.
    Case const cases[] = {
        { "NESTREL_API_KEY", service_key, "<unset>" },
        { "NESTREL_URL", "http://127.0.0.1:9", "<unset>" },
        { "NESTREL_CONFIG", "/dev/null", "<unset>" },
        { "NESTREL_CLIENT_SURFACE", "ostley-linux", "<unset>" },
        { "NO_COLOR", "1", "1" },
        { "GH_PROMPT_DISABLED", "<unset>", "1" },
        { "HTTPS_PROXY", "http://proxy.example:3128", "http://proxy.example:3128" },
        { "GH_CONFIG_DIR", "<unset>", "/home/dev/.config/gh" },
        { "HOME", home().string(), home().string() },
        { "OSTLEY_STRAY_VARIABLE", "<unset>", "<unset>" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(env_of(deploy, c.name), c.deploy) << c.name;
        EXPECT_EQ(env_of(github, c.name), c.github) << c.name;
    }
    EXPECT_NE(env_of(deploy, "PATH"), "<unset>");
    // Without stored credentials the deploy goes on without them.
    EXPECT_TRUE(signed_out.starts_with(R"({"code":0,)")) << signed_out;
    EXPECT_EQ(env_of(starts[2], "NESTREL_API_KEY"), "<unset>");
    EXPECT_EQ(env_of(starts[2], "NESTREL_URL"), "<unset>");
}
