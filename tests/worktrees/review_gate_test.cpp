#include "orchestration/review_blocks.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "worktrees/merge_fixture.h"
#include "worktrees/merge_paths.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>

using namespace ostley;
using namespace ostley::orchestration;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view head = "0123456789abcdef0123456789abcdef01234567";
constexpr std::string_view older = "fedcba9876543210fedcba9876543210fedcba98";

std::string finding(std::string_view id, std::string_view sha, std::string_view message)
{
    return fmt::format(R"({{"finding_id":"{}","subject":{{"head_sha":"{}"}},"message":"{}"}})", id, sha, message);
}

void write_blocks(fs::path const& root, std::string const& text)
{
    fs::create_directories(root / ".nestrel/controls");
    std::ofstream(root / ".nestrel/controls/blocks.json") << text;
}

ControlsChecker answering(Result<ControlsCheckOutput> answer)
{
    return [answer](std::string_view) { return answer; };
}

std::string gate(fs::path const& root, ControlsChecker const* checker = nullptr)
{
    auto r = check_review_blocks(root.string(), head, checker);
    return r ? "pass" : r.error().message;
}

}

TEST(ReviewGate, Findings)
{
    std::string older_text = "F2: blocked on an older commit (fedcba987654); a new commit does not release it. It is released when the "
                             "fix is re-verified on a commit Vemra's GitHub App confirms, or an org admin accepts the risk.";
    struct Case {
        std::string name;
        std::optional<std::string> file;
        std::string expected;
    };
    std::vector<Case> cases {
        { "no file", std::nullopt, "pass" },
        { "no findings", R"({"blocks":[]})", "pass" },
        { "one on this commit", fmt::format(R"({{"blocks":[{}]}})", finding("F1", head, "Fix the leak.")), "Fix the leak." },
        { "two", fmt::format(R"({{"blocks":[{},{}]}})", finding("F1", head, "One."), finding("F2", older, "Two.")), "One.\n\n" + older_text },
        { "short sha", fmt::format(R"({{"blocks":[{}]}})", finding("F3", "abc", "x")), "F3: blocked on an older commit (abc); a new commit "
            "does not release it. It is released when the fix is re-verified on a commit Vemra's GitHub App confirms, or an org admin "
            "accepts the risk." },
        { "other letter case", fmt::format(R"({{"blocks":[{}]}})", finding("F4", "0123456789ABCDEF0123456789abcdef01234567", "x")),
            "F4: blocked on an older commit (0123456789AB); a new commit does not release it. It is released when the fix is re-verified "
            "on a commit Vemra's GitHub App confirms, or an org admin accepts the risk." },
    };
    for (auto const& c : cases) {
        TempFolder root;
        if (c.file)
            write_blocks(root.path(), *c.file);
        EXPECT_EQ(gate(root.path()), c.expected) << c.name;
    }
}

TEST(ReviewGate, AnUnreadableRecordRefuses)
{
    std::string start = "The policy-control record (.nestrel/controls/blocks.json) is unreadable (";
    std::string end = "); fix or re-evaluate it before merging.";
    {
        TempFolder root;
        fs::create_directories(root.path() / ".nestrel/controls/blocks.json");
        EXPECT_EQ(gate(root.path()), start + "not a regular file" + end);
    }
    {
        TempFolder root;
        TempFolder elsewhere;
        std::ofstream(elsewhere.path() / "b.json") << R"({"blocks":[]})";
        fs::create_directories(root.path() / ".nestrel/controls");
        fs::create_symlink(elsewhere.path() / "b.json", root.path() / ".nestrel/controls/blocks.json");
        EXPECT_EQ(gate(root.path()), start + "not a regular file" + end);
    }
    for (auto const* text : { R"({"blocks":[{"finding_id":"F","subject":{"head_sha":"x"}}]})", R"({"blocks":{}})", R"({"blocks":[]} x)" }) {
        TempFolder root;
        write_blocks(root.path(), text);
        auto refusal = gate(root.path());
        EXPECT_THAT(refusal, StartsWith(start)) << text;
        EXPECT_THAT(refusal, HasSubstr("line 1 column")) << text;
    }
}

TEST(ReviewGate, TheControlsCheckDecidesWhenNoFindingHolds)
{
    struct Case {
        Result<ControlsCheckOutput> answer;
        std::string expected;
    };
    std::vector<Case> cases {
        { ControlsCheckOutput { 0, "" }, "pass" },
        { ControlsCheckOutput { 3, "   Blocked by policy P7.\n" }, "Blocked by policy P7." },
        { ControlsCheckOutput { 3, " \n\t" }, "Vemra could not confirm the review blocks for this commit (controls check exit 3); merge again once it can." },
        { ControlsCheckOutput { 1, "oops" }, "Vemra could not confirm the review blocks for this commit (controls check exit 1); merge again once it can." },
        { ControlsCheckOutput { -1, "" }, "Vemra could not confirm the review blocks for this commit (controls check exit -1); merge again once it can." },
        { fail("the coding agent is missing"), "Vemra could not confirm the review blocks for this commit (the coding agent is missing); merge again once it can." },
    };
    TempFolder root;
    for (auto const& c : cases) {
        auto checker = answering(c.answer);
        EXPECT_EQ(gate(root.path(), &checker), c.expected);
    }
    // A finding refuses before the check runs.
    write_blocks(root.path(), fmt::format(R"({{"blocks":[{}]}})", finding("F1", head, "No.")));
    bool ran = false;
    ControlsChecker spy = [&](std::string_view) -> Result<ControlsCheckOutput> {
        ran = true;
        return ControlsCheckOutput {};
    };
    EXPECT_EQ(gate(root.path(), &spy), "No.");
    EXPECT_FALSE(ran);
}

namespace {

// The real check: node running the stand-in agent, told by $HOME/stand-in.json what to answer.
class ControlsCheck : public ::testing::Test {
protected:
    void answer(std::string const& verdict)
    {
        std::ofstream(home.path() / "stand-in.json") << fmt::format(R"({{"STAND_IN_CONTROLS":"{}"}})", verdict);
    }

    TempFolder home;
    TempFolder root;
    ScopedEnv home_env { "HOME", home.path().string() };
    ScopedEnv bundle { "OSTLEY_AGENT_BUNDLE", (fs::path(OSTLEY_TESTS_DIR) / "support/stand_in_agent.mjs").string() };
};

}

TEST_F(ControlsCheck, ExitCodesAndOutputOfTheAgent)
{
    answer("pass");
    auto passed = run_controls_check(std::nullopt, root.path().string());
    ASSERT_TRUE(passed) << passed.error().message;
    EXPECT_EQ(passed->exit_code, 0);

    answer("block Held by finding F9.");
    auto blocked = run_controls_check(std::nullopt, root.path().string());
    ASSERT_TRUE(blocked) << blocked.error().message;
    EXPECT_EQ(blocked->exit_code, 3);
    EXPECT_EQ(blocked->out, "  Held by finding F9.\n");
}

TEST_F(ControlsCheck, AMissingAgentCannotConfirm)
{
    ScopedEnv missing("OSTLEY_AGENT_BUNDLE", (home.path() / "nowhere.mjs").string());
    ControlsChecker checker = [](std::string_view folder) { return run_controls_check(std::nullopt, folder); };
    EXPECT_THAT(gate(root.path(), &checker), StartsWith("Vemra could not confirm the review blocks for this commit ("));
}

TEST_F(ControlsCheck, ACheckPastItsLimitIsEndedAndTheGateStaysClosed)
{
    answer("hang");
    auto started = std::chrono::steady_clock::now();
    auto checked = run_controls_check(std::nullopt, root.path().string(), std::chrono::milliseconds(1000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "controls check timed out after 1 s");
}

class GatedMerge : public MergeFixture { };

TEST_F(GatedMerge, ATimedOutCheckRefusesAndReleasesTheMergeLock)
{
    std::ofstream(m_home.path() / "stand-in.json") << R"({"STAND_IN_CONTROLS":"hang"})";
    ScopedEnv bundle("OSTLEY_AGENT_BUNDLE", (fs::path(OSTLEY_TESTS_DIR) / "support/stand_in_agent.mjs").string());
    // The cell is set once, so the limit is read at each check: short while the agent hangs, then
    // long enough for node to start on a busy machine.
    static std::atomic<int> limit_ms { 1000 };
    install_controls_checker([](std::string_view folder) { return run_controls_check(std::nullopt, folder, std::chrono::milliseconds(limit_ms.load())); });
    auto copy = make_copy("abc");
    auto before = repo.git_ok({ "rev-parse", "HEAD" });

    auto refused = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
        "Vemra could not confirm the review blocks for this commit (controls check timed out after 1 s); merge again once it can.");
    EXPECT_EQ(repo.git_ok({ "rev-parse", "HEAD" }), before);

    // The lock is free again: once the check answers, the next merge goes through.
    std::ofstream(m_home.path() / "stand-in.json") << R"({"STAND_IN_CONTROLS":"pass"})";
    limit_ms = 60'000;
    auto merged = tasks::merge_task_copy(runtime(), merges(), repo.text(), copy.path, copy.branch);
    ASSERT_TRUE(merged) << merged.error().message;
    EXPECT_EQ(merged->text, "merged nestrel/abc");
}
