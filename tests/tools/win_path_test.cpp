/*
 * Checks the handling of Windows search paths: expanding %NAME%, rebuilding the path from registry
 * values, judging its entries, and finding programs and Git folders through them. Registry,
 * environment and file system are replaced by fakes, so the Windows rules can be tested on a POSIX
 * system. The functions that take a PathStyle are also tried with POSIX rules, and the file tests
 * run on real files and links.
 */
#include "tools/win_path.h"

#include "fixtures.h"

#include <filesystem>

using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

TEST(ExpandEnvRefs, ReplacesKnownNamesOnly)
{
    // LOOP holds a reference itself, to show that replaced text is not expanded again.
    FakeEnv env { { { "A", "C:\\x" }, { "D", "x" }, { "LOOP", "%A%" } } };
    // A reference to an unknown name stays as written and does not stop later ones: in a%B%c%D%e,
    // %B% is kept and %D% becomes x, giving a%B%cxe. A lone % and an empty %% are plain text.
    std::vector<std::pair<std::string, std::string>> const cases {
        { "%A%\\bin", "C:\\x\\bin" },
        { "%UNSET%\\bin", "%UNSET%\\bin" },
        { "100%", "100%" },
        { "%%", "%%" },
        { "a%B%c%D%e", "a%B%cxe" },
        { "%LOOP%", "%A%" },
        { "%A%%A%", "C:\\xC:\\x" },
        { "no refs", "no refs" },
    };
    for (auto const& [text, expanded] : cases)
        EXPECT_EQ(expand_env_refs(text, env.lookup()), expanded) << text;
}

TEST(EnvVarNonempty, EmptyIsAbsent)
{
    // Set but empty must read the same as unset.
    ScopedEnv empty("OSTLEY_TEST_EMPTY", "");
    ScopedEnv set("OSTLEY_TEST_SET", "value");
    ScopedEnv unset("OSTLEY_TEST_UNSET", std::nullopt);
    EXPECT_EQ(env_var_nonempty("OSTLEY_TEST_EMPTY"), std::nullopt);
    EXPECT_EQ(env_var_nonempty("OSTLEY_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(env_var_nonempty("OSTLEY_TEST_SET"), "value");
}

// Stands in for the two registry scopes, machine and user, each a map from value name to text.
struct FakeRegistry {
    std::map<std::string, std::string, std::less<>> machine;
    std::map<std::string, std::string, std::less<>> user;

    // The returned function holds a pointer to this object, which must outlive it. Names are
    // matched exactly, case included.
    RegistryRead read() const
    {
        return [this](RegistryScope scope, std::string_view name) -> std::optional<std::string> {
            auto const& values = scope == RegistryScope::Machine ? machine : user;
            auto found = values.find(name);
            if (found == values.end())
                return std::nullopt;
            return found->second;
        };
    }
};

TEST(JoinSearchPath, RebuildsFromBothScopes)
{
    FakeEnv env { { { "SystemRoot", "C:\\Windows" }, { "USERPROFILE", "C:\\Users\\me" }, { "TOOLS", "C:\\proc" } } };
    struct Case {
        FakeRegistry registry;
        std::optional<std::string> joined;
    };
    // Semicolons at both ends are trimmed while an empty entry in the middle stays: ";C:\a;;C:\b;"
    // gives "C:\a;;C:\b". The machine's part comes before the user's. A registry variable may
    // refer to another one: %TOOLS% gives %SystemRoot%\t and then C:\Windows\t. If nothing is left
    // after trimming, the answer is nullopt, not an empty path.
    std::vector<Case> const cases {
        { { { { "Path", ";C:\\a;;C:\\b;" } }, {} }, "C:\\a;;C:\\b" },
        { { { { "Path", "%SystemRoot%\\system32" } }, {} }, "C:\\Windows\\system32" },
        { { { { "Path", "C:\\m" } }, { { "Path", "%USERPROFILE%\\bin" } } }, "C:\\m;C:\\Users\\me\\bin" },
        // A variable the user defined in the registry wins over the process's own copy.
        { { {}, { { "Path", "%TOOLS%\\bin" }, { "TOOLS", "C:\\reg" } } }, "C:\\reg\\bin" },
        { { { { "Path", "%TOOLS%" }, { "TOOLS", "%SystemRoot%\\t" } }, {} }, "C:\\Windows\\t" },
        { { { { "Path", ";;" } }, {} }, std::nullopt },
        { {}, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(join_search_path(c.registry.read(), env.lookup()), c.joined);
}

TEST(JoinSearchPath, NoRegistryHere)
{
    // Without a registry both calls report absence, so a caller can tell this from a path that was
    // read.
    EXPECT_EQ(registry_env_value(RegistryScope::Machine, "Path"), std::nullopt);
    EXPECT_EQ(join_search_path(), std::nullopt);
}

TEST(RegistryText, DecodesStringKinds)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the zeros inside the literal; a conversion from a plain pointer would
    // stop at the first. Zeros at the end are cut off.
    EXPECT_EQ(decode_registry_text(u"C:\\a;C:\\b\0\0"sv, RegistryValueType::ExpandString), "C:\\a;C:\\b");
    // In a list the zero between two strings becomes a line break, while those that end the list
    // are dropped.
    EXPECT_EQ(decode_registry_text(u"one\0two\0\0"sv, RegistryValueType::MultiString), "one\ntwo");
    EXPECT_EQ(decode_registry_text(u"caf\u00e9 \U0001F600"sv, RegistryValueType::String), "caf\u00e9 \U0001F600");
    // Half of a surrogate pair has no UTF-8 form, so U+FFFD takes its place.
    EXPECT_EQ(decode_registry_text(u"a\xD800"sv, RegistryValueType::String), "a\uFFFD");
    // Nothing remains once the zero is cut, and empty text counts as absent.
    EXPECT_EQ(decode_registry_text(u"\0"sv, RegistryValueType::String), std::nullopt);
    EXPECT_EQ(decode_registry_text(u"1"sv, RegistryValueType::Other), std::nullopt);
}

TEST(SearchPathEntriesUsable, WindowsRules)
{
    // An entry must be a full path, from a drive with a separator or from a server share. "C:"
    // alone means the current folder of that drive, so it is refused like "." and "bin". Quotes
    // around an entry are removed, but a leading space is not, and a reference that is still
    // unexpanded makes the entry useless.
    std::vector<std::pair<std::string, std::optional<std::string>>> const cases {
        { "\"C:\\Program Files\\Git\\cmd\"", "C:\\Program Files\\Git\\cmd" },
        { "C:/tools", "C:/tools" },
        { "\\\\server\\share", "\\\\server\\share" },
        { ".", std::nullopt },
        { "bin", std::nullopt },
        { "C:", std::nullopt },
        { "%LOCALAPPDATA%\\x", std::nullopt },
        { "", std::nullopt },
        { " C:\\x", std::nullopt },
    };
    for (auto const& [entry, usable] : cases)
        EXPECT_EQ(usable_entry(entry), usable) << entry;
    EXPECT_TRUE(usable_entries(";;").empty());
    // Under POSIX rules just the entries that start at the root are kept; the empty one, bin and
    // ./x would depend on the current folder.
    EXPECT_EQ(usable_entries("/usr/bin::bin:./x:/opt/b", PathStyle::Posix),
        (std::vector<std::string> { "/usr/bin", "/opt/b" }));
}

TEST(JoinFolder, OneSeparator)
{
    // All separators at the end are removed, of either kind, and one of the style's own is added.
    // That is why C:/tools/ gives C:/tools\git.exe, and why a folder made of separators alone
    // still yields \x or /node.
    EXPECT_EQ(join_folder("C:\\tools\\\\", "git.exe"), "C:\\tools\\git.exe");
    EXPECT_EQ(join_folder("C:/tools/", "git.exe"), "C:/tools\\git.exe");
    EXPECT_EQ(join_folder("\\/", "x"), "\\x");
    EXPECT_EQ(join_folder("/usr/bin/", "node", PathStyle::Posix), "/usr/bin/node");
    EXPECT_EQ(join_folder("/", "node", PathStyle::Posix), "/node");
}

TEST(FindProgramOnPath, FolderOrderBeforeExtensionOrder)
{
    FakeFiles files { { "C:\\a\\tool.cmd", "C:\\b\\tool.exe", "C:\\c\\tool.cmd", "C:\\c\\tool.exe" } };
    // Folder a holds just a .cmd and b an .exe, yet a wins because it comes first. The order of
    // extensions matters within one folder, as in c.
    EXPECT_EQ(find_program_on_path("tool", "C:\\a;C:\\b", files.test()), "C:\\a\\tool.cmd");
    EXPECT_EQ(find_program_on_path("tool", "C:\\c", files.test()), "C:\\c\\tool.exe");
    EXPECT_EQ(find_program_on_path("tool", "bin;.;C:\\none", files.test()), std::nullopt);
    // Forgets the earlier lookups, so the list below shows the four names tried for one folder, in
    // order.
    files.tested.clear();
    (void)find_program_on_path("x", "C:\\d", files.test());
    EXPECT_EQ(
        files.tested, (std::vector<std::string> { "C:\\d\\x.exe", "C:\\d\\x.cmd", "C:\\d\\x.bat", "C:\\d\\x.com" }));
}

TEST(FindAllOnPath, MarksWindowsApps)
{
    FakeFiles files { { "C:\\Users\\me\\AppData\\Local\\Microsoft\\WindowsApps\\python.exe",
        "C:\\Python312\\python.exe" } };
    // Returns each hit in path order instead of stopping at the first, with a flag for those in
    // the WindowsApps folder. C:\Empty adds nothing.
    auto hits = find_all_on_path(
        "python.exe", "C:\\Users\\me\\AppData\\Local\\Microsoft\\WindowsApps;C:\\Python312;C:\\Empty", files.test());
    EXPECT_EQ(hits,
        (std::vector<PathHit> { { "C:\\Users\\me\\AppData\\Local\\Microsoft\\WindowsApps\\python.exe", true },
            { "C:\\Python312\\python.exe", false } }));
}

TEST(WindowsApps, FolderItselfOnly)
{
    // The path must end in \microsoft\windowsapps, in any case and with either slash, once
    // separators at the end are removed. The leading separator is required, and a folder below it
    // does not match.
    std::vector<std::pair<std::string, bool>> const cases {
        { "C:\\Users\\me\\AppData\\Local\\Microsoft\\WindowsApps\\", true },
        { "C:/USERS/ME/APPDATA/LOCAL/MICROSOFT/WINDOWSAPPS", true },
        { "C:\\Users\\me\\AppData\\Local\\Microsoft\\WindowsApps\\SomePackage", false },
        { "\\microsoft\\windowsapps", true },
        { "microsoft\\windowsapps", false },
        { "\\\\", false },
    };
    for (auto const& [folder, expected] : cases)
        EXPECT_EQ(is_windowsapps_dir(folder), expected) << folder;
}

TEST(GitRootsOnPath, AcceptedLayouts)
{
    // A root is what remains after removing cmd, bin or mingw64\bin from a folder that holds
    // git.exe. NoBash has git.exe but no bash.exe and is left out; libexec\git-core is not an
    // accepted layout.
    FakeFiles files { {
        "C:\\Git\\mingw64\\bin\\git.exe",
        "C:\\Git\\cmd\\git.exe",
        "C:\\Git\\usr\\bin\\bash.exe",
        "C:\\Git\\libexec\\git-core\\git.exe",
        "D:\\NoBash\\cmd\\git.exe",
        "E:\\PortableGit\\BIN\\git.exe",
        "E:\\PortableGit\\usr\\bin\\bash.exe",
    } };
    auto roots = git_roots_on_path(
        "C:\\Git\\mingw64\\bin;C:\\Git\\cmd\\;C:\\Git\\libexec\\git-core;D:\\NoBash\\cmd;E:\\PortableGit\\BIN",
        files.test());
    // C:\Git appears twice because two entries lead to it: duplicates are kept. BIN is recognised
    // in capitals and the root keeps its own spelling.
    EXPECT_EQ(roots, (std::vector<std::string> { "C:\\Git", "C:\\Git", "E:\\PortableGit" }));
}

TEST(FindUnderRoots, RootOrderThenRelativeOrder)
{
    FakeFiles files { { "C:\\B\\usr\\bin\\bash.exe", "C:\\B\\bin\\bash.exe", "C:\\C\\bin\\bash.exe" } };
    std::vector<std::string> const relative { "bin\\bash.exe", "usr\\bin\\bash.exe" };
    EXPECT_EQ(find_under_roots({ "C:\\A", "C:\\B\\", "C:\\C" }, relative, files.test()), "C:\\B\\bin\\bash.exe");
    EXPECT_EQ(find_under_roots({ "C:\\A" }, relative, files.test()), std::nullopt);
}

TEST(FileTests, OnThisFileSystem)
{
    TempFolder temp;
    auto plain = temp.write("plain.txt", "x");
    auto tool = temp.script("tool", "exit 0");
    auto folder = temp.folder("dir");
    // Links are followed: this one leads nowhere and fails both tests, while the one to the script
    // counts as executable.
    std::filesystem::create_symlink(temp / "missing", temp / "dangling");
    std::filesystem::create_symlink(tool, temp / "link-to-tool");

    EXPECT_TRUE(path_is_file(plain));
    EXPECT_FALSE(path_is_file(folder));
    EXPECT_FALSE(path_is_file(temp / "dangling"));
    EXPECT_FALSE(path_is_file(temp / "absent"));

    EXPECT_TRUE(is_executable_file(tool));
    EXPECT_TRUE(is_executable_file(temp / "link-to-tool"));
    EXPECT_FALSE(is_executable_file(plain));
    // Folders usually carry execute bits too, so the bits alone would not tell a folder from a
    // program.
    EXPECT_FALSE(is_executable_file(folder));
    EXPECT_FALSE(is_executable_file(temp / "dangling"));
}

TEST(FindProgramOnPath, PosixTakesExecutablesOnly)
{
    TempFolder temp;
    temp.write("a/tool", "not executable");
    auto tool = temp.script("b/tool", "exit 0");
    EXPECT_EQ(find_program_on_path("tool", temp / "a" + ":" + temp / "b", is_executable_file, PathStyle::Posix), tool);
    // The relative entry b is not searched, and a holds a plain file without the execute bit, so
    // nothing is found.
    EXPECT_EQ(find_program_on_path("tool", "b:" + temp / "a", is_executable_file, PathStyle::Posix), std::nullopt);
}

}
