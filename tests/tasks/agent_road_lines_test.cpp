// The attention state, the provenance and the stop record fed with the lines a real agent process
// writes: the stand-in agent's road scenario (a write, a risky command, a decision, a reply).

#include "sessions/provenance.h"
#include "tasks/attention.h"
#include "tasks/stop_records.h"
#include "json/writer.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "agent_run.h"

using namespace ostley;
using namespace ostley::tasks;

namespace {

// Applies the log's lines that have not been applied yet, as the output tail would, and keeps the
// last notification one of them called for.
struct LineFeed {
    std::filesystem::path log;
    std::string root;
    AttentionState state;
    sessions::Provenance provenance;
    // Index of the first line not applied yet. It is also the number passed with each line, which
    // is why pending_perm can be compared with seq_of.
    std::uint64_t next_seq { 0 };
    // Lines that call for no notification leave it as it is, so a test resets it before the step
    // whose notification it wants to see.
    std::optional<shell::TaskAttention> attention;

    // Reads the whole log again and skips the lines already applied, so it can be called after
    // every step without counting one twice.
    void catch_up()
    {
        auto text = read_text(log);
        std::vector<std::string> lines;
        // Only text ended by a newline counts as a line: of "a\nb\nc" it takes "a" and "b", and
        // "c" waits for a later call, when the agent has finished writing it.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        for (; next_seq < lines.size(); ++next_seq) {
            auto effect = apply_agent_line(state, lines[next_seq], next_seq);
            sessions::collect_tool_paths(provenance, lines[next_seq], root);
            if (effect.attention)
                attention = effect.attention;
        }
    }

    // The zero-based number of the line where the fragment first appears, got by counting the
    // newlines before it: two newlines before it give 2. A fragment that is not there gives
    // UINT64_MAX, which matches no real line.
    std::uint64_t seq_of(std::string_view fragment)
    {
        auto text = read_text(log);
        auto at = text.find(fragment);
        return at == std::string::npos ? UINT64_MAX : std::uint64_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
    }
};

// Cuts the stop record down to the three facts the test follows. The results of find are
// dereferenced unchecked, so the record must have all three keys; an absent tool is a null value,
// not a missing key.
std::string stop_facts(std::filesystem::path const& log)
{
    auto record = build_stop_record(read_text(log), "stop", 0);
    return fmt::format("turn={} midTurn={} tool={}", json::write_compact(*record.find("turn")),
        json::write_compact(*record.find("midTurn")), json::write_compact(*record.find("toolInFlight")));
}

}

// The agent is a process of its own, so each step sends a line, waits until the reaction is in the
// log, and only then catches up and checks the state.
TEST(AgentRoadLines, FollowTheRealAgentThroughItsTurn)
{
    TempFolder temp;
    auto workspace = temp.path() / "work";
    std::filesystem::create_directories(workspace);
    auto launch = stand_in_launch(temp.path() / "tasks", "road");
    auto child = launch_agent_process(launch, AgentTask { workspace.string(), "", "road" });
    ASSERT_TRUE(child) << child.error().message;
    LineFeed feed { launch.files.log, workspace.string() };

    std::string target = (workspace / "src" / "greeting.txt").string();
    send_line(*child, R"({"text":"@stand-in road src/greeting.txt","type":"message"})");
    ASSERT_TRUE(wait_for_text(launch.files.log, R"("type":"permission")"));
    feed.catch_up();
    EXPECT_EQ(feed.state.status, TaskStatus::NeedsYou);
    EXPECT_EQ(feed.state.pending_perm, feed.seq_of(R"("type":"permission")"));
    ASSERT_TRUE(feed.attention);
    EXPECT_EQ(feed.attention->kind, shell::AttentionKind::NeedsApproval);
    EXPECT_EQ(feed.attention->detail, "run: rm -rf build && git push --force origin main");
    EXPECT_TRUE(feed.provenance.session.starts_with("stand-in-")) << feed.provenance.session;
    EXPECT_EQ(feed.provenance.touched, std::vector<std::string> { "src/greeting.txt" });
    // The write has its result; the agent waits on the permission, not on a tool.
    EXPECT_EQ(stop_facts(launch.files.log), "turn=1 midTurn=true tool=null");

    // Cleared so that the next check can't pass on the approval notification left from this step.
    feed.attention.reset();
    send_line(*child, R"({"answer":"allow","type":"approve"})");
    ASSERT_TRUE(wait_for_text(launch.files.log, R"("type":"decision_required")"));
    feed.catch_up();
    EXPECT_FALSE(feed.state.pending_perm);
    ASSERT_EQ(feed.state.pending_questions.size(), 1u);
    EXPECT_EQ(feed.state.pending_questions[0].id, "d-road");
    EXPECT_EQ(feed.state.pending_questions[0].option_count, 2u);
    ASSERT_TRUE(feed.attention);
    EXPECT_EQ(feed.attention->kind, shell::AttentionKind::NeedsDecision);
    EXPECT_EQ(feed.attention->detail, "Which greeting should the file use?");

    feed.attention.reset();
    send_line(*child, R"({"choice":[0],"id":"d-road","type":"answer"})");
    // The agent's end takes the place of a text to wait for; the checks below need the log to be
    // complete.
    EXPECT_EQ(*child->wait(), 0);
    feed.catch_up();
    // Still Waiting although the process has ended: the log's lines don't tell of the exit, and
    // record_agent_exit below is what moves the status to Done.
    EXPECT_EQ(feed.state.status, TaskStatus::Waiting);
    EXPECT_TRUE(feed.state.pending_questions.empty());
    EXPECT_EQ(feed.state.last_reply, "Let me add the greeting.Added the greeting (Short).");
    ASSERT_TRUE(feed.attention);
    EXPECT_EQ(feed.attention->kind, shell::AttentionKind::Done);
    EXPECT_EQ(stop_facts(launch.files.log), "turn=1 midTurn=false tool=null");

    record_agent_exit(feed.state, 0);
    EXPECT_EQ(feed.state.status, TaskStatus::Done);
    EXPECT_EQ(run_end_attention(feed.state.status)->kind, shell::AttentionKind::Done);

    // At start-up the record is rebuilt from the same log, absolute paths made relative again.
    sessions::Provenance saved;
    // The saved record has the absolute path and the log yields the same file, yet one relative
    // entry is expected: both forms must be reduced before they are compared.
    saved.touched = { target };
    auto rebuilt = sessions::touched_files_from_lines(saved, launch.files.log, workspace.string());
    EXPECT_EQ(rebuilt.session, feed.provenance.session);
    EXPECT_EQ(rebuilt.touched, std::vector<std::string> { "src/greeting.txt" });
    EXPECT_TRUE(rebuilt.pending_writes.empty());
}
