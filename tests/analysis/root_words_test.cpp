// A folder the user gave that is not one, or a name too long for a folder, is said in words: never
// as the system's "Not a directory (os error 20)" or "File name too long (os error 36)".

#include "json/json.h"
#include "platform/process.h"
#include "support/invoke_child.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>

#include <fmt/format.h>
#include <fstream>

using namespace ostley;

namespace {

// Returns the text with its quotes and escapes, which is why the argument templates below leave
// the braces for a root or name unquoted.
std::string json_text(std::string const& text)
{
    return json::write_compact(json::Value(text));
}

std::string invoke(std::string const& name, std::string const& args) { return invoke_child(name, args); }

}

TEST(RootWords, AFileGivenAsTheFolderIsSaidInWords)
{
    TempFolder home;
    // Set before the first command runs, so that HOME is the temporary folder. It is declared
    // after home and therefore destroyed before it.
    ScopedEnv home_env("HOME", home.path().string());
    auto file = (home.path() / "notes.txt").string();
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // command sees it.
    std::ofstream(file) << "not a folder\n";
    auto root = json_text(file);
    // The wording differs by command: opening a workspace, looking for an export's project and
    // reading runs each have their own sentence around the same path. The arguments are otherwise
    // well formed, so the root is what gets refused.
    struct Case {
        std::string name;
        std::string args;
        std::string text;
    } const cases[] = {
        { "project_tree", fmt::format(R"({{"root":{},"rel":""}})", root), fmt::format("cannot open the workspace: {} is a file, not a folder", file) },
        { "project_file", fmt::format(R"({{"root":{},"rel":"a.md"}})", root), fmt::format("cannot open the workspace: {} is a file, not a folder", file) },
        { "export_doc", fmt::format(R"({{"root":{},"kind":"doc","path":"out.md","content":"x","overwrite":true}})", root),
            fmt::format("project not found: {} is a file, not a folder", file) },
        { "export_png", fmt::format(R"({{"root":{},"path":"out.png","data":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==","overwrite":true}})", root),
            fmt::format("project not found: {} is a file, not a folder", file) },
        { "par_pause", fmt::format(R"({{"cwd":{},"runId":"run1","laneId":null}})", root), fmt::format("{}: it is a file, not a folder", file) },
        { "par_runs_read", fmt::format(R"({{"cwd":{},"runId":null}})", root), fmt::format("{}: it is a file, not a folder", file) },
    };
    for (auto const& c : cases) {
        auto answer = invoke(c.name, c.args);
        EXPECT_EQ(answer, "error: " + c.text) << c.name;
        // Adds to the exact comparison above: when the wording differs, this tells whether the
        // system's own error text came through.
        EXPECT_THAT(answer, ::testing::Not(::testing::HasSubstr("os error"))) << c.name;
    }
}

TEST(RootWords, AProjectNameTooLongForAFolderIsSaidInWords)
{
    TempFolder home;
    ScopedEnv home_env("HOME", home.path().string());
    // The parent is a real folder, so the name is the one thing wrong. It is 300 letters of one
    // byte each, over the 255 bytes that common Linux file systems allow for a single name.
    auto answer = invoke("create_project", fmt::format(R"({{"parent":{},"name":{}}})", json_text(home.path().string()), json_text(std::string(300, 'n'))));
    EXPECT_EQ(answer, "error: that project name is too long: a folder name holds at most 255 bytes, and this one has 300");
}
