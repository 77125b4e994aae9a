// The hygiene log: whole lines appended, and the newest run summary of a project read back from the
// log's last 256 KiB.

#include "hygiene/log.h"
#include "support/temp_folder.h"
#include "json/writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostley;
using namespace ostley::hygiene;
namespace fs = std::filesystem;

namespace {

// Doubled braces are literal ones for fmt. The extra text lands just before the closing brace, so
// it must start with its own comma, and it can repeat a key that is already there.
std::string summary_line(std::string const& repo, std::string const& run_id, std::string const& extra = "")
{
    return fmt::format(
        R"({{"kind":"run_cleanup","repo":"{}","run_id":"{}","state":"done","removed":3,"archived":1,"kept":2,)"
        R"("bytes_before":100,"bytes_after":40,"delta":60,"at":1700000000.5{}}})",
        repo, run_id, extra);
}

}

TEST(HygieneLog, NewestMatchingSummary)
{
    TempFolder home;
    TempFolder project;
    auto log = home.path() / ".nestrel/hygiene.log";
    fs::create_directories(log.parent_path());
    {
        std::ofstream file(log);
        file << summary_line(project.path().string(), "first") << "\n";
        file << R"({"actor":"ostley","kind":"worktree","path":"x"})"
             << "\n";
        // The newest match is made awkward on purpose: the project path runs through ".." and ends
        // in a slash, the line ends in CRLF, the run id has 100 characters, and "removed" comes a
        // second time as a string.
        file << summary_line(project.path().string() + "/../" + project.path().filename().string() + "/",
            std::string(100, 'r'), R"(,"removed":"3")")
             << "\r\n";
        // Newer lines for another project or with broken JSON must be stepped over; they do not
        // end the search.
        file << summary_line("/elsewhere", "other") << "\n";
        file << "not json\n";
    }
    auto summary = last_run_summary(log, project.path());
    ASSERT_TRUE(summary);
    // Of the 100 characters, 64 are kept.
    EXPECT_EQ(summary->run_id, std::string(64, 'r'));
    // The later of the two "removed" members counts, and as a string it reads as 0, not as 3.
    EXPECT_EQ(summary->removed, 0.0);
    EXPECT_EQ(summary->bytes_after, 40.0);
    EXPECT_EQ(summary->at, 1700000000.5);
    EXPECT_EQ(last_run_summary(log, "/nowhere"), std::nullopt);
    EXPECT_EQ(last_run_summary(home.path() / "missing.log", project.path()), std::nullopt);
}

TEST(HygieneLog, OnlyTheLast256KiBAreRead)
{
    TempFolder folder;
    auto log = folder.path() / "hygiene.log";
    auto line = summary_line("/p", "old") + "\n";
    {
        std::ofstream file(log, std::ios::binary);
        // The line and its padding make exactly 262144 bytes, 256 times 1024, with the summary at
        // offset 0.
        file << line << std::string(262'144 - line.size(), '\n');
    }
    EXPECT_TRUE(last_run_summary(log, "/p")) << "exactly 256 KiB is read from its start";
    // One more byte moves the window's start to offset 1. The summary loses its first brace and is
    // no longer found.
    std::ofstream(log, std::ios::binary | std::ios::app) << "\n";
    EXPECT_FALSE(last_run_summary(log, "/p"));
}

TEST(HygieneLog, LinesOfWritersAtOnceNeverMix)
{
    TempFolder folder;
    // The folder "sub" does not exist yet, so the writers also race to create it.
    auto log = folder.path() / "sub/hygiene.log";
    std::vector<pid_t> children;
    for (int writer = 0; writer < 4; ++writer) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < 200; ++i)
                (void)append_line(log,
                    log_entry("tmp", std::string(3000, char('a' + writer)), 1, "r", { { "session_ended", true } }));
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (auto pid : children)
        ::waitpid(pid, nullptr, 0);
    std::ifstream file(log);
    int lines = 0;
    for (std::string text; std::getline(file, text); ++lines) {
        auto value = json::parse(text);
        ASSERT_TRUE(value) << text.substr(0, 80);
        EXPECT_EQ(value->find("predicate")->find("session_ended")->as_bool(), true);
    }
    EXPECT_EQ(lines, 800);
}
