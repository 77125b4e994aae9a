/*
 * Checks how a command line is rewritten so that Python and bash are found on the given search
 * path, which itself comes back unchanged. Fake interpreters are scripts whose exit code answers
 * the question whether they are Python 3, so a case can set up which candidate is refused. The
 * last tests put that question to real, missing and hanging programs.
 */
#include "tools/python_discovery.h"

#include "fixtures.h"
#include "tools/search_path.h"

using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

using Words = std::vector<std::string>;

// A stand-in interpreter: answers the Python 3 test with the given exit code.
std::string fake_python(TempFolder const& temp, std::string_view relative, int code)
{
    return temp.script(relative, fmt::format("exit {}", code));
}

TEST(LocateLinux, PythonOrder)
{
    struct Case {
        std::vector<std::pair<std::string, int>> interpreters;
        std::string chosen;
    };
    // A project's own .venv is taken even though its script exits with 1, so that answer does not
    // count there. On the search path the name python3 is tried in all folders before python:
    // other/python3 beats bin/python. An interpreter that fails the test only moves the search on,
    // as from old to bin.
    std::vector<Case> const cases {
        { { { "work/.venv/bin/python", 1 }, { "bin/python3", 0 } }, "work/.venv/bin/python" },
        { { { "work/venv/bin/python", 0 }, { "bin/python3", 0 } }, "work/venv/bin/python" },
        { { { "old/python3", 1 }, { "bin/python3", 0 }, { "bin/python", 0 } }, "bin/python3" },
        { { { "bin/python", 0 }, { "other/python3", 0 } }, "other/python3" },
        { { { "bin/python3", 1 }, { "bin/python", 0 } }, "bin/python" },
    };
    for (auto const& c : cases) {
        TempFolder temp;
        temp.folder("work");
        for (auto const& [relative, code] : c.interpreters)
            fake_python(temp, relative, code);
        auto probes = default_tool_probes(temp / "work");
        auto search_path = temp / "old" + ":" + temp / "bin" + ":" + temp / "other";
        auto resolved = locate_python_and_bash({ "python3", "-m", "pytest" }, search_path, probes);
        ASSERT_TRUE(resolved) << c.chosen << ": " << resolved.error().message;
        EXPECT_EQ(resolved->argv, (Words { temp / c.chosen, "-m", "pytest" }));
        EXPECT_EQ(resolved->search_path, search_path);
    }
}

TEST(LocateLinux, NoPython3)
{
    TempFolder temp;
    fake_python(temp, "bin/python", 1);
    auto resolved = locate_python_and_bash({ "python" }, temp / "bin", default_tool_probes(temp.path()));
    ASSERT_FALSE(resolved);
    EXPECT_TRUE(resolved.error().message.starts_with("Python 3 not found for this check."));
}

TEST(LocateLinux, BashShAndBareNamesOnTheChildsPath)
{
    TempFolder temp;
    auto bash = temp.script("bin/bash", "exit 0");
    auto sh = temp.script("bin/sh", "exit 0");
    auto tool = temp.script("bin/mytool", "exit 0");
    auto python2 = temp.script("bin/python2", "exit 0");
    auto custom = temp.script("custom/bash", "exit 0");
    temp.write("work/scripts/lint", "#!/usr/bin/env bash\necho\n");
    temp.write("work/scripts/run", "#!/usr/bin/env mytool --flag\n");
    auto search_path = temp / "bin";
    struct Case {
        Words argv;
        Words resolved;
    };
    // A script is started through the program its first line names, with that line's options ahead
    // of the script's path. /bin/sh and ./mytool stay as given, but /bin/bash is swapped for the
    // bash on the search path. An unknown name passes through and is no error.
    std::vector<Case> const cases {
        { { "bash", "-c", "make" }, { bash, "-c", "make" } },
        { { "/bin/bash", "-c", "make" }, { bash, "-c", "make" } },
        // sh is the system's own and is looked up like any bare name.
        { { "sh", "-c", "make" }, { sh, "-c", "make" } },
        { { "/bin/sh", "-c", "make" }, { "/bin/sh", "-c", "make" } },
        { { "scripts/lint", "a" }, { bash, "scripts/lint", "a" } },
        { { "scripts/run" }, { tool, "--flag", "scripts/run" } },
        { { "mytool", "x" }, { tool, "x" } },
        { { "python2" }, { python2 } },
        { { "./mytool" }, { "./mytool" } },
        { { "absent" }, { "absent" } },
    };
    auto probes = default_tool_probes(temp / "work");
    for (auto const& c : cases) {
        auto resolved = locate_python_and_bash(c.argv, search_path, probes);
        ASSERT_TRUE(resolved) << c.argv.front();
        EXPECT_EQ(resolved->argv, c.resolved) << c.argv.front();
        EXPECT_EQ(resolved->search_path, search_path);
    }
    // The program named here wins over bin/bash even though its folder is not on the search path.
    ScopedEnv shell("NESTREL_SHELL", custom);
    auto resolved = locate_python_and_bash({ "bash", "-c", "x" }, search_path, default_tool_probes(temp / "work"));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->argv.front(), custom);
    EXPECT_EQ(locate_python_and_bash({}, search_path, probes)->argv, Words {});
}

TEST(IsPython3, RealInterpreters)
{
    TempFolder temp;
    auto python3 = find_program_on_path("python3", std::getenv("PATH"), is_executable_file);
    ASSERT_TRUE(python3);
    EXPECT_TRUE(is_python3(*python3, {}));
    EXPECT_TRUE(is_python3(*python3, { "-W", "ignore" }));
    // This script refuses only when version_info appears in its arguments, so a different question
    // would get exit code 0 and be caught here.
    auto python2 = temp.script("python2", "case \"$*\" in *version_info*) exit 1;; esac; exit 0");
    EXPECT_FALSE(is_python3(python2, {}));
    EXPECT_FALSE(is_python3(temp / "missing", {}));
}

TEST(IsPython3, HangingInterpreterGivesUpAfterTenSeconds)
{
    TempFolder temp;
    // exec puts sleep in the place of the shell, so stopping the process stops the sleep as well.
    auto hanging = temp.script("python", "exec sleep 30");
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(is_python3(hanging, {}));
    auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the full limit was waited out, the upper one that the 30 seconds
    // of sleep were not.
    EXPECT_GE(took, std::chrono::seconds(10));
    EXPECT_LT(took, std::chrono::seconds(15));
}

}
