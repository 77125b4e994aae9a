#include "sessions/provenance.h"

#include "support/temp_folder.h"
#include "json/reader.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::sessions;

namespace {

constexpr std::string_view Root = "/home/u/app";

using Paths = std::vector<std::string>;
using Pending = std::vector<std::pair<std::string, std::string>>;

}

TEST(Provenance, SessionIdIsTakenOnceAndOnlyWhenValid)
{
    std::string long_id(129, 'a');
    struct Case {
        std::vector<std::string> lines;
        std::string session;
    };
    Case const cases[] = {
        { { R"({"type":"ready","session":"s-1_A"})" }, "s-1_A" },
        { { R"({"type":"ready","session":"first"})", R"({"type":"ready","session":"second"})" }, "first" },
        { { R"({"type":"ready","session":")" + long_id + R"("})" }, "" },
        { { R"({"type":"ready","session":")" + std::string(128, 'a') + R"("})" }, std::string(128, 'a') },
        { { R"({"type":"ready","session":"a.b"})" }, "" },
        { { R"({"type":"ready","session":""})" }, "" },
        { { R"({"type":"ready","session":7})" }, "" },
    };
    for (auto const& c : cases) {
        Provenance provenance;
        bool first = collect_tool_paths(provenance, c.lines.front(), Root);
        for (std::size_t i = 1; i < c.lines.size(); ++i)
            EXPECT_FALSE(collect_tool_paths(provenance, c.lines[i], Root));
        EXPECT_EQ(first, !c.session.empty()) << c.lines.front();
        EXPECT_EQ(provenance.session, c.session) << c.lines.front();
    }
}

TEST(Provenance, WritesCountWhenTheirResultSaysOk)
{
    struct Step {
        std::string_view line;
        bool grew;
    };
    Step const steps[] = {
        { R"({"type":"tool","id":"t1","name":"edit","input":{"path":"/home/u/app/src/a.rs"}})", false },
        { R"({"type":"tool","id":"t2","name":"write_file","input":{"file_path":"b.txt"}})", false },
        { R"({"type":"tool_result","id":"t1","ok":true})", true },
        { R"({"type":"tool_result","id":"t1","ok":true})", false }, // a second result finds nothing
        { R"({"type":"tool_result","id":"t2","ok":false})", false },
        { R"({"type":"tool","name":"create_file","input":{"path":"./c.txt"}})", true }, // no id: counted at once
        { R"({"type":"tool","id":"","name":"apply_patch","input":{"path":"d.txt"}})", true },
        { R"({"type":"tool","name":"create_file","input":{"path":"c.txt"}})", false }, // already there
        { R"({"type":"tool","name":"edit","input":{"path":"  ","file_path":"e.txt"}})", false }, // the first string decides
        { R"({"type":"tool","name":"Edit","input":{"path":"f.txt"}})", false },
        { R"({"type":"tool","name":"delete_file","input":{"path":"g.txt"}})", false },
        { R"({"type":"tool","name":"str_replace","input":{"path":5,"file":"h.txt"}})", true },
        { R"({"type":"tool","id":"t3","name":"edit","input":{"path":"i.txt"}})", false },
        { R"({"type":"tool_result","id":"t3","ok":"yes"})", false }, // not a boolean: changes nothing
        { R"({"type":"tool","name":"edit"})", false },
        { "not json", false },
    };
    Provenance provenance;
    for (auto const& step : steps)
        EXPECT_EQ(collect_tool_paths(provenance, step.line, Root), step.grew) << step.line;
    EXPECT_EQ(provenance.touched, (Paths { "src/a.rs", "c.txt", "d.txt", "h.txt" }));
    EXPECT_EQ(provenance.pending_writes, (Pending { { "t3", "i.txt" } }));
}

TEST(Provenance, ListsStopAtFiveHundred)
{
    Provenance provenance;
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(collect_tool_paths(provenance, fmt::format(R"({{"type":"tool","name":"edit","input":{{"path":"f{}"}}}})", i), Root));
    EXPECT_FALSE(collect_tool_paths(provenance, R"({"type":"tool","name":"edit","input":{"path":"one-more"}})", Root));
    EXPECT_EQ(provenance.touched.size(), 500u);
    EXPECT_EQ(provenance.touched.back(), "f499");

    for (int i = 0; i < 501; ++i)
        collect_tool_paths(provenance, fmt::format(R"({{"type":"tool","id":"p{}","name":"edit","input":{{"path":"x"}}}})", i), Root);
    EXPECT_EQ(provenance.pending_writes.size(), 500u);
}

TEST(NormalizeTouchedPath, MakesPathsRelativeToTheTaskFolder)
{
    struct Case {
        std::string_view root;
        std::string_view path;
        std::string_view expected;
    };
    Case const cases[] = {
        { "C:\\Work\\App\\", "c:/work/app/src\\notes.txt", "src\\notes.txt" },
        { "C:\\Work\\App", "C:\\Work\\App\\a.txt", "a.txt" },
        { "C:\\Work\\App", "C:\\Work\\App\\", "C:\\Work\\App\\" },
        { "C:\\Work\\App", ".\\b.txt", "b.txt" },
        { "/home/u/app", ".\\b.txt", ".\\b.txt" },
        { "/home/u/app", "/home/u/app2/x", "/home/u/app2/x" },
        { "/home/u/app", "/HOME/u/app/x", "/HOME/u/app/x" },
        { "/home/u/app/", "/home/u/app/src/x", "src/x" },
        { "/home/u/app", "/home/u/app/", "/home/u/app/" },
        { "/home/u/app", "./a.txt", "a.txt" },
        { "/home/u/app", "./", "./" },
        { "/", "/etc/x", "/etc/x" }, // a root of separators only is no root
        { "", "./a", "a" },
        { "/home/u/app", "rel/x", "rel/x" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(normalize_touched_path(c.root, c.path), c.expected) << c.root << " " << c.path;
}

TEST(TouchedFilesFromLines, RebuildsFromARealLog)
{
    TempFolder home;
    auto log_path = home.path() / "task.log";
    std::string root = (home.path() / "work").string();
    {
        std::ofstream log(log_path, std::ios::binary);
        log << R"({"type":"ostley_run","at":1})" << "\n"
            << R"({"type":"ready","session":"from-log"})" << "\r\n"
            << "stray agent output\n"
            << R"({"type":"tool","id":"t1","name":"edit","input":{"path":")" << root << R"(/src/new.rs"}})" << "\n"
            << R"({"type":"tool_result","id":"t1","ok":true})" << "\n"
            << R"({"type":"tool","name":"write_file","input":{"path":"kept.txt"}})" << "\n"
            << R"({"type":"tool","id":"t2","name":"edit","input":{"path":"open.txt"}})" << "\n"
            << R"({"type":"tool","name":"write_file","input":{"path":"last.txt"}})"; // no final newline
    }

    Provenance current;
    current.touched = { root + "/kept.txt", "./old.txt", "kept.txt" };
    auto rebuilt = touched_files_from_lines(current, log_path, root);
    EXPECT_EQ(rebuilt.session, "from-log");
    EXPECT_EQ(rebuilt.touched, (Paths { "kept.txt", "old.txt", "src/new.rs", "last.txt" }));
    EXPECT_EQ(rebuilt.pending_writes, (Pending { { "t2", "open.txt" } }));

    current.session = "current";
    EXPECT_EQ(touched_files_from_lines(current, log_path, root).session, "current");
}

TEST(TouchedFilesFromLines, StopsAtTheFirstLineThatIsNotUtf8)
{
    TempFolder home;
    auto log_path = home.path() / "task.log";
    {
        std::ofstream log(log_path, std::ios::binary);
        log << R"({"type":"tool","name":"edit","input":{"path":"a"}})" << "\n"
            << "\xff\xfe broken\n"
            << R"({"type":"tool","name":"edit","input":{"path":"b"}})" << "\n";
    }
    EXPECT_EQ(touched_files_from_lines({}, log_path, "/r").touched, (Paths { "a" }));
}

TEST(TouchedFilesFromLines, MissingLogKeepsTheCurrentRecordNormalised)
{
    Provenance current;
    current.session = "s1";
    current.touched = { "/r/a", "./b", "b" };
    auto rebuilt = touched_files_from_lines(current, "/nonexistent/ostley/task.log", "/r");
    EXPECT_EQ(rebuilt.session, "s1");
    EXPECT_EQ(rebuilt.touched, (Paths { "a", "b" }));
    EXPECT_TRUE(rebuilt.pending_writes.empty());
}
