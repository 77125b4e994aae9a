/*
 * Checks how a bash is found for running checks and how a check's command line is made ready for
 * it. The finders get the environment, the file test and the registry as callables, so the Windows
 * lookups run against made-up drives, while the Linux lookup and the first-line reader use real
 * files in a temporary folder. A found shell carries two values, the bash to start and the search
 * path to run it with, and the tests compare both where the second can change. The later tests
 * take the steps of script handling one by one (first line, script word, program name, `#!` words)
 * and end with the rewriting of whole command lines.
 */
#include "tools/win_shell.h"

#include "tools/win_path.h"

#include "fixtures.h"

using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

// Answers as a registry without an install folder. A bash found with it must have come from the
// environment, a fixed folder or the search path.
RegistryGitRoot no_registry()
{
    return [] { return std::optional<std::string> {}; };
}

TEST(FindGitBash, OverrideVariables)
{
    // Both files exist, and the second lies in the install folder that is tried without any
    // variable. Getting the first one back shows that a variable wins over the install folders.
    FakeFiles files { { "D:\\tools\\not-really-bash.exe", "C:\\Program Files\\Git\\bin\\bash.exe" } };
    // The first variable names a file that does not exist, so it is passed over without an error
    // and the second is used. The file name is not checked: it need not be bash.exe.
    FakeEnv env { { { "NESTREL_SHELL", "D:\\missing.exe" },
        { "CLAUDE_CODE_GIT_BASH_PATH", "D:\\tools\\not-really-bash.exe" } } };
    auto found = find_git_bash("C:\\x", env.lookup(), files.test(), no_registry());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bash, "D:\\tools\\not-really-bash.exe");
    EXPECT_EQ(found->search_path, "C:\\x");
}

TEST(FindGitBash, InstallFolders)
{
    struct Case {
        std::set<std::string> files;
        std::string bash;
        std::string search_path;
    };
    // With both files present, bin\bash.exe wins and the search path stays as it was. With
    // usr\bin\bash.exe alone, Git's usr\bin and mingw64\bin are put in front, so "C:\x" becomes
    // three entries with "C:\x" last. The third case finds the per-user install, which lies under
    // Programs\Git in the LOCALAPPDATA folder.
    std::vector<Case> const cases {
        { { "C:\\Program Files\\Git\\bin\\bash.exe", "C:\\Program Files\\Git\\usr\\bin\\bash.exe" },
            "C:\\Program Files\\Git\\bin\\bash.exe", "C:\\x" },
        { { "C:\\Program Files\\Git\\usr\\bin\\bash.exe" }, "C:\\Program Files\\Git\\usr\\bin\\bash.exe",
            "C:\\Program Files\\Git\\usr\\bin;C:\\Program Files\\Git\\mingw64\\bin;C:\\x" },
        { { "C:\\Users\\me\\AppData\\Local\\Programs\\Git\\bin\\bash.exe" },
            "C:\\Users\\me\\AppData\\Local\\Programs\\Git\\bin\\bash.exe", "C:\\x" },
    };
    FakeEnv env { { { "ProgramFiles", "C:\\Program Files" }, { "LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local" } } };
    for (auto const& c : cases) {
        FakeFiles files { c.files };
        auto found = find_git_bash("C:\\x", env.lookup(), files.test(), no_registry());
        ASSERT_TRUE(found) << c.bash;
        EXPECT_EQ(found->bash, c.bash);
        EXPECT_EQ(found->search_path, c.search_path);
    }
}

TEST(FindGitBash, SearchPathThenRegistry)
{
    // The search path leads to git.exe in D:\PortableGit\cmd, and bash is then looked for under
    // the folder above cmd. The bash in System32 comes earlier on the path and must still not be
    // chosen.
    FakeFiles portable { { "D:\\PortableGit\\cmd\\git.exe", "D:\\PortableGit\\usr\\bin\\bash.exe",
        "C:\\Windows\\System32\\bash.exe" } };
    auto found = find_git_bash(
        "C:\\Windows\\System32;D:\\PortableGit\\cmd", FakeEnv {}.lookup(), portable.test(), no_registry());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bash, "D:\\PortableGit\\usr\\bin\\bash.exe");

    // Neither the empty environment nor "C:\x" leads to E:\Git, so this result can come from the
    // registry callable alone.
    FakeFiles registered { { "E:\\Git\\bin\\bash.exe" } };
    found = find_git_bash(
        "C:\\x", FakeEnv {}.lookup(), registered.test(), [] { return std::optional<std::string>("E:\\Git"); });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bash, "E:\\Git\\bin\\bash.exe");
}

TEST(FindGitBash, NeverTakesBashByNameFromThePath)
{
    // The one file that exists is a bash.exe in a folder on the search path. The lookup must fail
    // all the same, because a bash is accepted for its place in a Git folder and not for its name
    // on the path.
    FakeFiles files { { "C:\\Windows\\System32\\bash.exe" } };
    FakeEnv env { { { "ProgramFiles", "C:\\Program Files" }, { "ProgramW6432", "C:\\Program Files" } } };
    auto found = find_git_bash("C:\\Windows\\System32", env.lookup(), files.test(), no_registry());
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().message.starts_with(
        "no bash found for this check. Ostley runs it with Git Bash: install Git for Windows from "));
    EXPECT_TRUE(
        found.error().message.ends_with(", or set NESTREL_SHELL to the full path of bash.exe, then restart Ostley."));
    // Duplicates are not removed: two variables naming the same folder and the fixed folder make three tries.
    auto tries = std::count(files.tested.begin(), files.tested.end(), "C:\\Program Files\\Git\\bin\\bash.exe");
    EXPECT_EQ(tries, 3);
}

TEST(FindBash, LinuxOrder)
{
    TempFolder temp;
    auto on_path = temp.script("bin/bash", "exit 0");
    auto chosen = temp.script("custom/bash", "exit 0");
    auto fallback = temp.script("claude/bash", "exit 0");
    // The first entry holds no bash, so the search has to go on to the second to reach one.
    auto search_path = temp / "empty" + ":" + temp / "bin";
    struct Case {
        std::optional<std::string> nestrel_shell;
        std::optional<std::string> claude_path;
        std::string bash;
    };
    // In order: both variables usable, so NESTREL_SHELL wins; its file missing, so the other
    // variable is used; its file present but not executable, so the search path decides; neither
    // set, so the search path decides again.
    std::vector<Case> const cases {
        { chosen, fallback, chosen },
        { temp / "missing", fallback, fallback },
        { temp.write("plain", "not executable"), std::nullopt, on_path },
        { std::nullopt, std::nullopt, on_path },
    };
    for (auto const& c : cases) {
        FakeEnv env;
        // A variable without a value is left out of the map, so the lookup sees it as unset and
        // not as empty.
        if (c.nestrel_shell)
            env.values["NESTREL_SHELL"] = *c.nestrel_shell;
        if (c.claude_path)
            env.values["CLAUDE_CODE_GIT_BASH_PATH"] = *c.claude_path;
        auto found = find_bash(search_path, env.lookup(), is_executable_file);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->bash, c.bash);
        EXPECT_EQ(found->search_path, search_path);
    }
    auto missing = find_bash(temp / "empty", FakeEnv {}.lookup(), is_executable_file);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("no bash found for this check."));
}

TEST(RegistryInstallPath, ReadsTheRegSzLine)
{
    // The value runs to the end of the line, so the space in "Program Files" stays. An InstallPath
    // with nothing after its type counts as not found, and the D:\x of the next line must not be
    // taken in its place.
    std::vector<std::pair<std::string, std::optional<std::string>>> const cases {
        { "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\GitForWindows\r\n    InstallPath    REG_SZ    C:\\Program "
          "Files\\Git\r\n\r\n",
            "C:\\Program Files\\Git" },
        { "    InstallPath    REG_SZ    \r\n    Other    REG_SZ    D:\\x\r\n", std::nullopt },
        { "ERROR: The system was unable to find the specified registry key or value.\r\n", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& [output, folder] : cases)
        EXPECT_EQ(install_path_from_reg_output(output), folder) << output;
}

TEST(RegistryInstallPath, MachineKeyThenUserKeyAndCachedOnceFound)
{
    RegistryGitRootCache cache;
    std::vector<std::string> asked;
    std::string machine_output = "    InstallPath    REG_SZ    \r\n";
    // The query holds machine_output and asked by reference, so a later assignment changes what
    // the next lookup sees.
    auto query = [&](std::string_view key) -> std::optional<std::string> {
        asked.emplace_back(key);
        if (key.starts_with("HKLM"))
            return machine_output;
        return std::nullopt;
    };
    // The machine key has an empty value, so the user key is asked as well. This miss is not
    // remembered: the next find on the same cache asks again and gets C:\Git.
    EXPECT_EQ(cache.find(query), std::nullopt);
    EXPECT_EQ(asked, (std::vector<std::string> { "HKLM\\SOFTWARE\\GitForWindows", "HKCU\\SOFTWARE\\GitForWindows" }));

    machine_output = "    InstallPath    REG_SZ    C:\\Git\r\n";
    EXPECT_EQ(cache.find(query), "C:\\Git");
    // The registry now gives another folder, but the cache answers with the one it found before.
    // The list is cleared first, so its staying empty proves that no key was asked.
    machine_output = "    InstallPath    REG_SZ    C:\\Moved\r\n";
    asked.clear();
    EXPECT_EQ(cache.find(query), "C:\\Git");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(git_bash_from_registry(), std::nullopt);
}

TEST(ReadFirstLine, AtMost256Bytes)
{
    TempFolder temp;
    temp.write("crlf", "#!/bin/bash\r\necho\n");
    temp.write("blank", "\nsecond\n");
    temp.write("long", std::string(300, 'x'));
    // Neither byte can occur in UTF-8, and each becomes one U+FFFD. The space after \xfe also ends
    // the escape, which would otherwise take in following hex digits.
    temp.write("invalid", "#!\xff\xfe node\n");
    temp.write("empty", "");
    EXPECT_EQ(read_first_line(temp.path(), "crlf"), "#!/bin/bash");
    // A blank first line is an empty string, while an empty or missing file has no first line and
    // gives nullopt.
    EXPECT_EQ(read_first_line(temp.path(), "blank"), "");
    EXPECT_EQ(read_first_line(temp.path(), "long"), std::string(256, 'x'));
    EXPECT_EQ(read_first_line(temp.path(), "invalid"), "#!\uFFFD\uFFFD node");
    EXPECT_EQ(read_first_line(temp.path(), "empty"), std::nullopt);
    EXPECT_EQ(read_first_line(temp.path(), "missing"), std::nullopt);
}

TEST(ScriptWords, RelativeScriptsAndBaseNames)
{
    // A word passes when it has a folder part, is not absolute and its last part has no extension.
    // A closing dot, as in "scripts/run.", counts as an extension, but the leading dot of
    // ".profile" does not.
    std::vector<std::pair<std::string, bool>> const scripts {
        { "scripts/check", true },
        { ".\\run", true },
        { "check", false },
        { "/bin/check", false },
        { "C:\\x\\check", false },
        { "scripts/check.sh", false },
        { "scripts/run.", false },
        { "a/.profile", true },
        { "a/..", true },
    };
    for (auto const& [word, expected] : scripts)
        EXPECT_EQ(is_relative_script(word), expected) << word;

    // Both kinds of slash end a folder, and .exe is dropped in any letter case while the rest
    // keeps its own: "Node.EXE" gives "Node". A bare ".exe" leaves an empty name.
    std::vector<std::pair<std::string, std::string>> const names {
        { "C:\\Tools\\Node.EXE", "Node" },
        { "/usr/bin/env", "env" },
        { "python3.exe", "python3" },
        { ".exe", "" },
        { "C:/Python/python.exe", "python" },
        { "bash", "bash" },
    };
    for (auto const& [word, name] : names)
        EXPECT_EQ(program_base_name(word), name) << word;
}

TEST(ShebangCommand, Words)
{
    using Words = std::optional<std::vector<std::string>>;
    // For env, the `-S` option and assignments such as FOO=1 are skipped, and the next word is the
    // program; env with no program gives nothing. The program is cut to its base name and its
    // arguments follow unchanged. A name with a version behind a dot, python3.11, gives nothing,
    // while python3 is accepted.
    std::vector<std::pair<std::string, Words>> const cases {
        { "#!/usr/bin/env -S node --no-warnings", Words({ "node", "--no-warnings" }) },
        { "#!/bin/bash -e", Words({ "bash", "-e" }) },
        { "#!C:/Python/python.exe", Words({ "python" }) },
        { "   #!/bin/sh", Words({ "sh" }) },
        { "#!/usr/bin/env", std::nullopt },
        { "#!/usr/bin/env FOO=1 node", Words({ "node" }) },
        { "#!/usr/bin/python3.11", std::nullopt },
        { "# comment", std::nullopt },
        { "#!", std::nullopt },
        { "#! /usr/bin/env python3 -u x", Words({ "python3", "-u", "x" }) },
    };
    for (auto const& [line, words] : cases)
        EXPECT_EQ(shebang_command(line), words) << line;
}

TEST(ShellCommandLine, WindowsRewritesScriptsWithOtherInterpreters)
{
    TempFolder temp;
    temp.write("scripts/check", "#!/usr/bin/env python3\nprint()\n");
    temp.write("scripts/test", "#!/bin/bash\n");
    temp.write("scripts/plain", "echo hi\n");
    // For "scripts/check --fast", python3 from the `#!` line goes in front and the script's slash
    // becomes a backslash. What follows the script is copied as it stands, so the two spaces
    // before "two" survive. A script for bash, one without a `#!` line and a missing one leave the
    // line untouched.
    std::vector<std::pair<std::string, std::string>> const cases {
        { "scripts/check --fast", "python3 scripts\\check --fast" },
        { "scripts/check", "python3 scripts\\check" },
        { "scripts/check  two", "python3 scripts\\check  two" },
        { "scripts/test", "scripts/test" },
        { "scripts/plain x", "scripts/plain x" },
        { "npm test", "npm test" },
        { "scripts/missing", "scripts/missing" },
    };
    for (auto const& [line, expected] : cases)
        EXPECT_EQ(shell_command_line(temp.path(), line, PathStyle::Windows), expected) << line;
    // The shell here reads `#!` lines itself.
    EXPECT_EQ(shell_command_line(temp.path(), "scripts/check --fast", PathStyle::Posix), "scripts/check --fast");
}

}
