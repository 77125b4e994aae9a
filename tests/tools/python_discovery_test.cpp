#include "tools/python_discovery.h"

#include "fixtures.h"
#include "tools/win_path.h"

using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

using Words = std::vector<std::string>;

// Windows probes over fake files; every interpreter check is recorded and answered from `python3s`.
struct WindowsFixture {
    FakeFiles files;
    FakeEnv env;
    std::map<std::string, std::string> first_lines;
    std::set<std::string> python3s;
    mutable std::vector<std::string> checked;

    ToolProbes probes() const
    {
        ToolProbes probes;
        probes.env_var = env.lookup();
        probes.is_file = files.test();
        probes.registry_git_root = [] { return std::optional<std::string> {}; };
        probes.first_line = [this](std::string_view name) -> std::optional<std::string> {
            auto found = first_lines.find(std::string(name));
            if (found == first_lines.end())
                return std::nullopt;
            return found->second;
        };
        probes.work_dir = "C:\\proj";
        probes.python_check = [this](std::string_view path, Words const& extra) {
            std::string call(path);
            for (auto const& word : extra)
                call += " " + word;
            checked.push_back(call);
            return python3s.contains(std::string(path));
        };
        probes.style = PathStyle::Windows;
        return probes;
    }
};

TEST(LocateWindows, VirtualEnvironmentWithoutCheck)
{
    WindowsFixture fixture;
    fixture.files.files = { "C:\\proj\\.venv\\Scripts\\python.exe", "C:\\proj\\venv\\Scripts\\python.exe" };
    auto resolved = locate_python_and_bash({ "python", "-m", "pytest" }, "C:\\x", fixture.probes());
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->argv, (Words { "C:\\proj\\.venv\\Scripts\\python.exe", "-m", "pytest" }));
    EXPECT_EQ(resolved->search_path, "C:\\x");
    EXPECT_TRUE(fixture.checked.empty());
}

TEST(LocateWindows, StoreStubsLast)
{
    std::string const apps = "C:\\Users\\me\\AppData\\Local\\Microsoft\\WindowsApps";
    WindowsFixture fixture;
    fixture.files.files = { apps + "\\python.exe", "C:\\Python312\\python.exe", "C:\\Py\\py.exe" };
    fixture.python3s = { "C:\\Py\\py.exe", apps + "\\python.exe" };
    auto resolved = locate_python_and_bash({ "python3", "x.py" }, apps + ";C:\\Python312;C:\\Py", fixture.probes());
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->argv, (Words { "C:\\Py\\py.exe", "-3", "x.py" }));
    EXPECT_EQ(fixture.checked, (Words { "C:\\Python312\\python.exe", "C:\\Py\\py.exe -3" }));

    WindowsFixture stub_only;
    stub_only.files.files = { apps + "\\python.exe" };
    auto failed = locate_python_and_bash({ "python", "x.py" }, apps, stub_only.probes());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
        "Python 3 not found for this check (a python3 in WindowsApps is only the Microsoft Store stub). Install Python "
        "from https://www.python.org/downloads/windows/ (tick \"Add python.exe to PATH\") or create the project's "
        ".venv, then restart Ostley.");
    EXPECT_EQ(stub_only.checked, (Words { apps + "\\python.exe" }));
}

TEST(LocateWindows, BashScriptsAndBareNames)
{
    WindowsFixture fixture;
    fixture.env.values = { { "ProgramFiles", "C:\\Program Files" } };
    fixture.files.files
        = { "C:\\Program Files\\Git\\usr\\bin\\bash.exe", "C:\\node\\node.exe", "C:\\bin\\python2.exe" };
    fixture.first_lines = { { "./scripts/lint", "#!/usr/bin/env bash" }, { "scripts/plain", "echo" } };
    std::string const git_path = "C:\\Program Files\\Git\\usr\\bin;C:\\Program Files\\Git\\mingw64\\bin;";
    struct Case {
        Words argv;
        Words resolved;
        std::string search_path;
    };
    std::vector<Case> const cases {
        { { "bash", "-c", "make test" }, { "C:\\Program Files\\Git\\usr\\bin\\bash.exe", "-c", "make test" },
            git_path + "C:\\node;C:\\bin" },
        { { "sh", "-c", "x" }, { "C:\\Program Files\\Git\\usr\\bin\\bash.exe", "-c", "x" },
            git_path + "C:\\node;C:\\bin" },
        { { "./scripts/lint" }, { "C:\\Program Files\\Git\\usr\\bin\\bash.exe", "./scripts/lint" },
            git_path + "C:\\node;C:\\bin" },
        { { "scripts/plain" }, { "scripts/plain" }, "C:\\node;C:\\bin" },
        { { "node", "--version" }, { "C:\\node\\node.exe", "--version" }, "C:\\node;C:\\bin" },
        { { "C:\\tools\\node.exe", "--version" }, { "C:\\tools\\node.exe", "--version" }, "C:\\node;C:\\bin" },
        { { "node.exe", "--version" }, { "node.exe", "--version" }, "C:\\node;C:\\bin" },
        { { "python2" }, { "C:\\bin\\python2.exe" }, "C:\\node;C:\\bin" },
        { { "missing" }, { "missing" }, "C:\\node;C:\\bin" },
        { {}, {}, "C:\\node;C:\\bin" },
    };
    for (auto const& c : cases) {
        auto resolved = locate_python_and_bash(c.argv, "C:\\node;C:\\bin", fixture.probes());
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->argv, c.resolved);
        EXPECT_EQ(resolved->search_path, c.search_path);
    }
    EXPECT_TRUE(fixture.checked.empty());
}

TEST(LocateWindows, MissingBashIsTheFailure)
{
    WindowsFixture fixture;
    auto resolved = locate_python_and_bash({ "bash", "x" }, "C:\\x", fixture.probes());
    ASSERT_FALSE(resolved);
    EXPECT_TRUE(resolved.error().message.starts_with("no bash found for this check."));
}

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
    auto custom = temp.script("custom/bash", "exit 0");
    temp.write("work/scripts/lint", "#!/usr/bin/env bash\necho\n");
    temp.write("work/scripts/run", "#!/usr/bin/env mytool --flag\n");
    auto search_path = temp / "bin";
    struct Case {
        Words argv;
        Words resolved;
    };
    std::vector<Case> const cases {
        { { "bash", "-c", "make" }, { bash, "-c", "make" } },
        { { "/bin/bash", "-c", "make" }, { bash, "-c", "make" } },
        { { "sh", "-c", "make" }, { sh, "-c", "make" } },
        { { "/bin/sh", "-c", "make" }, { "/bin/sh", "-c", "make" } },
        { { "scripts/lint", "a" }, { bash, "scripts/lint", "a" } },
        { { "scripts/run" }, { tool, "--flag", "scripts/run" } },
        { { "mytool", "x" }, { tool, "x" } },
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
    ScopedEnv shell("NESTREL_SHELL", custom);
    auto resolved = locate_python_and_bash({ "bash", "-c", "x" }, search_path, default_tool_probes(temp / "work"));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->argv.front(), custom);
}

TEST(IsPython3, RealInterpreters)
{
    TempFolder temp;
    auto python3 = find_program_on_path("python3", std::getenv("PATH"), is_executable_file, PathStyle::Posix);
    ASSERT_TRUE(python3);
    EXPECT_TRUE(is_python3(*python3, {}));
    EXPECT_TRUE(is_python3(*python3, { "-W", "ignore" }));
    auto python2 = temp.script("python2", "case \"$*\" in *version_info*) exit 1;; esac; exit 0");
    EXPECT_FALSE(is_python3(python2, {}));
    EXPECT_FALSE(is_python3(temp / "missing", {}));
}

TEST(IsPython3, HangingInterpreterGivesUpAfterTenSeconds)
{
    TempFolder temp;
    auto hanging = temp.script("python", "exec sleep 30");
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(is_python3(hanging, {}));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(10));
    EXPECT_LT(took, std::chrono::seconds(15));
}

}
