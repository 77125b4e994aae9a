#include "sessions/prompt_title.h"

#include <gtest/gtest.h>

using namespace ostley::sessions;

namespace {

std::string const ForkTail = "\" \u2014 continue this work as a new task, from where it stopped.";

}

TEST(ForkPromptTitle, RecognisesForkAndContinuePrompts)
{
    struct Case {
        std::string text;
        std::optional<std::string> title;
    };
    Case const cases[] = {
        { "Task: Fork of \"Add a \"dark\" theme to the settings page" + ForkTail, "Fork: Add a \"dark\" theme to the settings page" },
        // A brief that itself says "Task: " before the fork line.
        { "Brief.\nTask: write docs\n\nTask: Fork of \"Old title" + ForkTail, "Fork: Old title" },
        { "Task: Fork of \"Old title\" without the phrase", std::nullopt },
        { "Continue where a previous Claude Code session in this folder left off.\n\nmessages\n\nTask: Continue where the previous session left off.",
            "Continued Claude Code session" },
        { "Continue where a previous  session in this folder left off.\n\nTask: Continue where the previous session left off.",
            "Continued  session" },
        { "Something else.\n\nTask: Continue where the previous session left off.", "Continued session" },
        { "Task: Fork of", std::nullopt }, // "Fork of" alone is too short to name anything
        { "Fix the login bug", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(fork_prompt_title(c.text), c.title) << c.text;
}

TEST(ResumePromptTitle, FindsTheTaskInsideTheWrappers)
{
    struct Case {
        std::string text;
        std::string title;
    };
    Case const cases[] = {
        { "Resume this unfinished task: Fix the login bug\n\nEarlier work is in the branch.", "Fix the login bug" },
        { "Resume this task where it paused (network): Fix the login bug Check the workspace first.", "Fix the login bug" },
        { "Resume this task where it paused (network) Fix the login bug", "Resume this task where it paused (network) Fix the login bug" },
        { "Continue this task where it stopped: Add tests Last action may be half done", "Add tests" },
        { "Resume this task where it stopped: Add tests\n\nmore context", "Add tests" },
        // A phrase that runs on into a word, or that starts the body, does not cut.
        { "Resume this unfinished task: Keep Earlier work isn't lost", "Keep Earlier work isn't lost" },
        { "Resume this unfinished task: Earlier work is done", "Earlier work is done" },
        // The earliest phrase that counts cuts, whichever phrase it is.
        { "Resume this unfinished task: A Last action may be x Earlier work is y", "A" },
        { "Resume this unfinished task: Project orientation \u2014 repo facts\n\nTask: Ship it\n\nlater", "Ship it" },
        // Without a prefix only the orientation block goes.
        { "Project orientation \u2014 facts\n\nTask: Ship it\n\nEarlier work is kept", "Ship it\n\nEarlier work is kept" },
        { "Project orientation \u2014 facts without a task", "Project orientation \u2014 facts without a task" },
        { "Plain task\n\nEarlier work is kept", "Plain task\n\nEarlier work is kept" },
        { "Resume this unfinished task:    \n ", "Resume this unfinished task:    \n " },
        { "  padded task  ", "padded task" },
        { "Task: Fork of \"Old" + ForkTail, "Fork: Old" },
        { "", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(resume_prompt_title(c.text), c.title) << c.text;
}

TEST(ProseLines, SkipsFencedBlocks)
{
    using Lines = std::vector<std::string_view>;
    struct Case {
        std::string_view text;
        Lines lines;
    };
    Case const cases[] = {
        { "  first \r\n\n second\n", Lines { "first", "second" } },
        { "before\n~~~\ninside\n~~~\nafter", Lines { "before", "after" } },
        { "before\n```js\ncode\n```\nafter\n", Lines { "before", "after" } },
        { "before\n```\nnever closed\nstill code", Lines { "before" } },
        { "", Lines {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(prose_lines(c.text), c.lines) << c.text;
}
