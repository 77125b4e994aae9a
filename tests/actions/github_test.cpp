#include "actions_fixture.h"

#include "actions/action_slots.h"
#include "platform/process.h"

using namespace ostley;

namespace {

class GithubTest : public ActionsTest {
protected:
    std::string args(std::string const& call_id, std::string const& rest = "") const
    {
        // The comma is written when rest is not empty, so a rest of "setupGit":null becomes one
        // more member after callId, and an empty rest leaves no trailing comma, which would not be
        // valid JSON.
        return fmt::format(R"({{"cwd":{},"callId":"{}"{}{}}})", quote_json(project()), call_id, rest.empty() ? "" : ",", rest);
    }

    std::vector<std::string> types_of(std::string_view call_id)
    {
        std::vector<std::string> types;
        for (auto const& e : events_of(call_id))
            types.push_back(e.find("type")->as_string());
        return types;
    }
};

}

TEST_F(GithubTest, SignsInWithADeviceCodeAndThenLetsGitUseTheLogin)
{
    settings(R"("STAND_IN_GH_LOGIN_MS":"200")");
    EXPECT_TRUE(call("github_status", args("gh-1")).find(R"("hint":"login")") != std::string::npos);

    auto reply = call("github_login", args("gh-2", R"("setupGit":null)"));
    EXPECT_TRUE(reply.starts_with(R"({"code":0,)")) << reply;
    auto device = wait_event("gh-2", "github_device_code");
    EXPECT_EQ(device.find("code")->as_string(), "5C1E-B0A7");
    EXPECT_EQ(device.find("url")->as_string(), "https://github.com/login/device");
    EXPECT_EQ(types_of("gh-2"),
        (std::vector<std::string> { "github_login_line", "github_device_code", "github_login_line", "github_setup_git_disclosure", "github_login" }));

    EXPECT_TRUE(call("github_login", args("gh-3", R"("setupGit":true)")).find(R"("setup_git":"done")") != std::string::npos);
    EXPECT_TRUE(call("github_login", args("gh-4", R"("setupGit":false)")).starts_with(R"({"code":0,)"));
    EXPECT_TRUE(call("github_status", args("gh-5")).find(R"("login":"octo-dev")") != std::string::npos);

    // The five starts are status, three sign-ins and status, so 1 to 3 are the sign-ins. setupGit
    // has three states: null gives no flag, true gives --setup-git and false gives --no-setup-git.
    auto argv = started_argv();
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[1], (std::vector<std::string> { "github", "login", "--json" }));
    EXPECT_EQ(argv[2], (std::vector<std::string> { "github", "login", "--setup-git", "--json" }));
    EXPECT_EQ(argv[3], (std::vector<std::string> { "github", "login", "--no-setup-git", "--json" }));
}

TEST_F(GithubTest, OneSignInAtATimeAndACancelEndsIt)
{
    settings(R"("STAND_IN_GH_LOGIN_MS":"hang")");
    EXPECT_EQ(call("github_login_cancel", "{}"), "null");

    std::string reply;
    auto first = start("github_login", args("gh-a", R"("setupGit":null)"), &reply);
    // The device code shows that the agent is running, so the second sign-in meets a slot that is
    // surely taken.
    wait_event("gh-a", "github_device_code");
    EXPECT_EQ(call("github_login", args("gh-b", R"("setupGit":null)")), "error: a GitHub sign-in is already running");
    EXPECT_TRUE(events_of("gh-b").empty());
    // Status and create are not held up by the sign-in.
    EXPECT_TRUE(call("github_status", args("gh-c")).starts_with(R"({"code":0,)"));

    EXPECT_EQ(call("github_login_cancel", "{}"), "null");
    first.join();
    EXPECT_TRUE(reply.starts_with(R"({"code":137,"events":[)")) << reply;
    settings(R"("STAND_IN_GH_LOGIN_MS":"0")");
    EXPECT_TRUE(call("github_login", args("gh-d", R"("setupGit":null)")).starts_with(R"({"code":0,)"));
}

TEST_F(GithubTest, ACancelBeforeTheSignInAgentStartsKillsItAsItStarts)
{
    actions::GithubLoginSlot slot;
    ASSERT_TRUE(slot.claim());
    // No process is known yet, so the cancel can only be remembered; record_pid then carries it
    // out on the child it is given.
    slot.cancel();
    EXPECT_EQ(slot.state(), actions::GithubLoginSlot::State::Pending);
    platform::SpawnSpec spec;
    spec.program = "/bin/sleep";
    spec.args = { "30" };
    auto child = platform::spawn(spec).value();
    slot.record_pid(child.id());
    EXPECT_EQ(slot.state(), actions::GithubLoginSlot::State::Cancelled);
    // Left alone, sleep would end with 0 after 30 seconds; 137 is 128 plus 9, a death by SIGKILL.
    EXPECT_EQ(child.wait().value(), 137);
    slot.cancel();
    EXPECT_EQ(slot.state(), actions::GithubLoginSlot::State::Cancelled);
    slot.release();
    EXPECT_EQ(slot.state(), actions::GithubLoginSlot::State::Idle);
    EXPECT_TRUE(slot.claim());
}

TEST_F(GithubTest, CreatesAndPushesARepository)
{
    // The state is JSON inside a JSON string, hence the escaped quotes.
    settings(R"("STAND_IN_GH_STATE":"{\"installed\":true,\"login\":\"octo-dev\",\"origin\":null}")");
    auto created = call("github_create", args("gh-1", R"("name":"my-app","owner":null,"public":false,"yes":true)"));
    EXPECT_EQ(created, R"({"code":0,"events":[{"existed":false,"type":"github_repo","url":"https://github.com/octo-dev/my-app","visibility":"private"}]})");
    // The origin exists now: a push asks first, then goes ahead with "yes".
    auto asked = call("github_create", args("gh-2", R"("name":null,"owner":null,"public":false,"yes":false)"));
    EXPECT_NE(asked.find(R"("error":"confirm_push_required")"), std::string::npos) << asked;
    auto pushed = call("github_create", args("gh-3", R"("name":null,"owner":"octo-org","public":true,"yes":true)"));
    EXPECT_NE(pushed.find(R"("existed":true)"), std::string::npos) << pushed;

    auto argv = started_argv();
    ASSERT_EQ(argv.size(), 3u);
    // False flags and null values leave nothing on the command line, and a repository is private
    // when --public is not there.
    EXPECT_EQ(argv[0], (std::vector<std::string> { "github", "create", "--name", "my-app", "--yes", "--json" }));
    EXPECT_EQ(argv[1], (std::vector<std::string> { "github", "create", "--json" }));
    EXPECT_EQ(argv[2], (std::vector<std::string> { "github", "create", "--owner", "octo-org", "--public", "--yes", "--json" }));
    EXPECT_EQ(events_of("gh-3").size(), 1u);
}

TEST_F(GithubTest, InstallingGhFindsItOnTheSearchPathOrNamesTheDistributionsPackage)
{
    // A search path of the test's own: the programs below, and a node of its own, so that node's
    // folder brings no system folder (and no gh of this machine) along.
    auto bin = home() / "bin";
    std::filesystem::create_directories(bin);
    auto program = [&](std::string const& name, std::string const& body) {
        write_text(bin / name, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
    };
    // PATH will hold this folder alone, so sh needs an entry here to be found by name. The scripts
    // below use echo, printf and [, which sh has built in, and need no other program.
    std::filesystem::create_symlink("/bin/sh", bin / "sh");
    program("node", "echo v20.11.1");
    program("apt-cache", R"([ "$2" = gh ] && printf 'gh:\n  Installed: (none)\n  Candidate: 2.23.0-1\n'; exit 0)");
    ScopedEnv path("PATH", bin.string());

    EXPECT_EQ(call("github_install_gh", R"({"callId":"gh-i1"})"),
        "error: Install gh with your distribution's package manager (sudo apt install gh), then check again.");
    // Once gh stands in the same folder, the next call finds it without a restart and answers 0 in
    // place of the error.
    program("gh", "echo 'gh version 2.23.0 (2023-03-07)'");
    EXPECT_EQ(call("github_install_gh", R"({"callId":"gh-i2"})"), "0");
    // Nothing is installed, so nothing is said under either call.
    EXPECT_TRUE(events_of("gh-i1").empty());
    EXPECT_TRUE(events_of("gh-i2").empty());
}
