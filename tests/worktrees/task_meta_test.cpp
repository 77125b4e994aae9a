#include "support/temp_folder.h"
#include "worktrees/task_meta.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace ostley::worktrees;

namespace {

std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(std::filesystem::path const& path, std::string const& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

}

TEST(TaskMeta, RecordBesideTheCopy)
{
    for (auto const* given : { "/p/.nestrel/worktrees/abc", "/p/.nestrel/worktrees/abc/", "/p/.nestrel/worktrees/abc//\\" })
        EXPECT_EQ(task_meta_path(given), "/p/.nestrel/worktrees/abc.task.json") << given;
}

TEST(TaskMeta, WrittenRunningThenFinishedByExitCode)
{
    TempFolder temp;
    auto copy = temp.path() / "copy";
    std::string prompt(1990, 'a');
    for (int i = 0; i < 11; ++i)
        prompt += "é";
    write_task_meta(copy, "t1", prompt);
    auto meta = read_task_meta(copy);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->prompt, std::string(1990, 'a') + std::string("éééééééééé"));
    EXPECT_EQ(meta->status, "running");
    EXPECT_FALSE(meta->tests_passed);
    EXPECT_EQ(read_text(task_meta_path(copy.native())).back(), '}');

    meta->tests_passed = true;
    ASSERT_TRUE(store_task_meta(copy, *meta));
    finish_task_meta(copy, 143);
    EXPECT_EQ(read_task_meta(copy)->status, "paused");
    EXPECT_EQ(read_task_meta(copy)->tests_passed, true);
    mark_task_meta_running(copy);
    EXPECT_EQ(read_task_meta(copy)->status, "running");
    EXPECT_FALSE(read_task_meta(copy)->tests_passed);

    for (auto [code, word] : std::vector<std::pair<int, std::string>> {
             { 0, "done" }, { 3, "incomplete" }, { 75, "paused" }, { 129, "paused" }, { 159, "paused" }, { 160, "failed" }, { -1, "cancelled" }, { 1, "failed" } })
        EXPECT_EQ(task_meta_status(code), word) << code;

    auto none = temp.path() / "none";
    finish_task_meta(none, 0);
    mark_task_meta_running(none);
    EXPECT_FALSE(std::filesystem::exists(task_meta_path(none.native())));
    write_text(task_meta_path(none.native()), "{not json");
    EXPECT_FALSE(read_task_meta(none));
}
