// The run boundary record in a task's log and the agent's first message.
#include "fixtures.h"
#include "json/json.h"
#include "tasks/run_boundary.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;

// The mark's size is the offset at which the new record starts, and its line count equals the
// record's seq. A log without lines gives the reason launch, whether it is missing or empty; one
// with lines gives continue.
TEST(RunBoundary, MarksTheRunAndMeasuresTheLogBeforeIt)
{
    struct Case {
        std::optional<std::string> before;
        std::string record;
        std::uint64_t lines;
    };
    // In the last case the 15 bytes hold one newline, yet the cut-off line counts too, so seq is
    // 2. A newline must close that line before the record, or the two would run together; the size
    // is then 16.
    for (auto const& [before, record, lines] : std::vector<Case> {
             { std::nullopt, R"({"type":"ostley_run","reason":"launch","seq":0})", 0 },
             { "", R"({"type":"ostley_run","reason":"launch","seq":0})", 0 },
             { "a\nb\nc\nd\ne\n", R"({"type":"ostley_run","reason":"continue","seq":5})", 5 },
             { "a\nkilled mid-li", R"({"type":"ostley_run","reason":"continue","seq":2})", 2 },
         }) {
        TempFolder folder;
        auto log = folder.path() / "tasks" / "t.log";
        // Without an earlier log the tasks folder is missing too, so write_run_boundary has to
        // create it.
        if (before)
            write_text(log, *before);
        auto mark = write_run_boundary(log);
        EXPECT_EQ(mark.lines, lines);
        auto text = read_text(log);
        EXPECT_EQ(mark.size, text.size() - record.size() - 1);
        EXPECT_TRUE(text.ends_with("\n" + record + "\n") || text == record + "\n") << text;
    }
}

// A regular file stands where the log's folder would be, so the log cannot be created. The call
// must still return, with a zero mark.
TEST(RunBoundary, ALogThatCannotBeWrittenDoesNotStopTheRun)
{
    TempFolder folder;
    write_text(folder.path() / "file", "x");
    auto mark = write_run_boundary(folder.path() / "file" / "t.log");
    EXPECT_EQ(mark.size, 0u);
    EXPECT_EQ(mark.lines, 0u);
}

TEST(RunBoundary, TheFirstMessageListsOnlyStagedAttachments)
{
    EXPECT_EQ(json::to_compact(first_agent_message("do it", {})), R"({"text":"do it","type":"message"})");
    // The fields go by position: name, path, class, mime. The expected text has its object keys in
    // alphabetical order instead.
    std::vector<StagedAttachment> staged = { { "a.png", ".nestrel/attachments/t/a.png", "image", "image/png" },
        { "b.txt", ".nestrel/attachments/t/b.txt", "text", "text/plain" } };
    EXPECT_EQ(json::to_compact(first_agent_message("see", staged)),
        R"({"attachments":[{"class":"image","mime":"image/png","name":"a.png","path":".nestrel/attachments/t/a.png"},)"
        R"({"class":"text","mime":"text/plain","name":"b.txt","path":".nestrel/attachments/t/b.txt"}],"text":"see","type":"message"})");
}
