/*
 * Exercises two pairs of commands that share one settings.json: one reads and saves the settings,
 * the other reads and stores the default clone location. Calls go through the command table
 * against a temporary home, and the tests then compare the reply text and parse the file again.
 * Neither half may drop the other's keys, and settings reads are served from a cache that a save
 * has to refresh. The last test leaves the commands aside and races a read against a write on a
 * bare cache.
 */
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "shell/settings.h"
#include "temp_home.h"

#include <sys/stat.h>

#include <thread>

using namespace ostley;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own m_shell and no
// settings cached by an earlier one.
class SettingsTest : public TempHome {
protected:
    commands::Reply call(std::string_view name, std::string_view args = "{}") { return commands::run_now(m_shell, name, args); }
    std::filesystem::path settings_file() const { return ostley_dir() / "settings.json"; }

    AppShell m_shell;
};

// Compared as exact text, so key order and the lack of spaces matter. It doubles as file content
// and as the argument of a save.
constexpr std::string_view defaults = R"({"stopOnQuit":false,"notifications":true,"wakeRecoveryS":15,"networkPauseS":120})";

}

TEST_F(SettingsTest, WithoutAFileTheDefaultsAnswerAndNothingIsCreated)
{
    EXPECT_EQ(call("get_ostley_settings"), defaults);
    // Checks the folder and not just the file: a read must not even create the directory.
    EXPECT_FALSE(std::filesystem::exists(ostley_dir()));
}

TEST_F(SettingsTest, AFileHoldingOnlyTheCloneLocationGivesDefaultSettings)
{
    write_file(settings_file(), R"({"repos_dir": "/srv/src"})");
    EXPECT_EQ(call("get_ostley_settings"), defaults);
    EXPECT_EQ(call("get_default_repos_dir"), R"("/srv/src")");
}

TEST_F(SettingsTest, SavingKeepsTheCloneLocationAndUpdatesTheCache)
{
    // `extra` belongs to neither half, so it shows that a save carries over keys it does not know.
    write_file(settings_file(), R"({"repos_dir": "/srv/src", "extra": [1]})");
    EXPECT_EQ(call("get_ostley_settings"), defaults); // fills the cache from the file
    auto saved = call("set_ostley_settings",
        R"({"settings": {"stopOnQuit": true, "notifications": false, "wakeRecoveryS": 30, "networkPauseS": 5}})");
    std::string const expected = R"({"stopOnQuit":true,"notifications":false,"wakeRecoveryS":30,"networkPauseS":5})";
    EXPECT_EQ(saved, expected);
    // With the cache filled before the save, a save that wrote just the file would still answer
    // the defaults here.
    EXPECT_EQ(call("get_ostley_settings"), expected);

    auto file = json::parse(read_file(settings_file()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->find("repos_dir")->as_string(), "/srv/src");
    EXPECT_EQ(file->find("extra")->as_array().size(), 1u);
    EXPECT_EQ(file->find("networkPauseS")->as_u64(), 5u);
    EXPECT_NE(read_file(settings_file()).find("\n  \""), std::string::npos) << "pretty, two-space indentation";
}

TEST_F(SettingsTest, MissingSettingsKeysTakeTheirDefaults)
{
    write_file(settings_file(), R"({"stopOnQuit": true})");
    EXPECT_EQ(call("get_ostley_settings"), R"({"stopOnQuit":true,"notifications":true,"wakeRecoveryS":15,"networkPauseS":120})");
}

TEST_F(SettingsTest, ACorruptFileIsReplacedByTheKeysOfWhicheverHalfWrites)
{
    // The first three are valid JSON but not objects, the last does not parse; all four count as
    // an empty file.
    for (auto const* corrupt : { "[1, 2]", "\"text\"", "null", "{not json" }) {
        SCOPED_TRACE(corrupt);
        write_file(settings_file(), corrupt);
        // In fmt, `{{` stands for one brace, so a home of /tmp/h gives {"dir": "/tmp/h"}. The path
        // goes in without JSON escaping.
        ASSERT_EQ(call("set_default_repos_dir", fmt::format(R"({{"dir": "{}"}})", home().string())), "null");
        auto after = json::parse(read_file(settings_file()));
        ASSERT_TRUE(after);
        // One key: storing the location does not fill in default settings beside it.
        ASSERT_EQ(after->as_object().size(), 1u);
        EXPECT_EQ(after->find("repos_dir")->as_string(), home().string());

        // The call above has repaired the file, so it is spoiled again for the other half.
        write_file(settings_file(), corrupt);
        ASSERT_TRUE(call("set_ostley_settings", fmt::format(R"({{"settings": {}}})", defaults)));
        after = json::parse(read_file(settings_file()));
        ASSERT_TRUE(after);
        EXPECT_EQ(after->as_object().size(), 4u);
        EXPECT_FALSE(after->find("repos_dir"));
    }
}

TEST_F(SettingsTest, TheCloneLocationIsCheckedTrimmedAndStored)
{
    auto folder = home().string();
    auto file = home() / "plain-file";
    write_file(file, "x");
    struct Case {
        std::string dir;
        std::string answer;
    };
    // Errors quote the folder as it was sent: two blanks give three spaces after the colon, and
    // "/missing " keeps its trailing one. The last case shows that trimming also takes a no-break
    // space and a tab. It is the one accepted case, so the stored value checked after the loop
    // comes from it.
    std::vector<Case> const cases = {
        { "Work", "the default clone location must be an absolute folder: Work" },
        { "", "the default clone location must be an absolute folder: " },
        { "  ", "the default clone location must be an absolute folder:   " },
        { file.string(), "the default clone location does not exist: " + file.string() },
        { folder + "/missing ", "the default clone location does not exist: " + folder + "/missing " },
        { "  " + folder + "\u00a0\t", "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dir);
        // Built by the JSON writer because a raw tab is not allowed inside a JSON string.
        auto args = json::write_compact(json::Value(json::Object { { "dir", json::Value(c.dir) } }));
        auto answer = call("set_default_repos_dir", args);
        EXPECT_EQ(answer ? *answer : answer.error(), c.answer);
    }
    EXPECT_EQ(call("get_default_repos_dir"), json::write_compact(json::Value(folder)));
    // A missing key fails while the arguments are decoded, with another message than an empty
    // folder gets.
    EXPECT_EQ(call("set_default_repos_dir").error(),
        "invalid args `dir` for command `set_default_repos_dir`: command set_default_repos_dir missing required key dir");
}

TEST_F(SettingsTest, TheStoredCloneLocationIsAnsweredAsWritten)
{
    // Trimming happens on storing; a value put into the file by hand comes back with its blanks.
    write_file(settings_file(), R"({"repos_dir": "  /srv/src  "})");
    EXPECT_EQ(call("get_default_repos_dir"), R"("  /srv/src  ")");
    // A wrong type, a non-object and unparsable text all give the empty string. The same shell
    // answers differently after each rewrite, so this command follows the file.
    for (auto const* other : { R"({"repos_dir": 7})", "[]", "nonsense" }) {
        write_file(settings_file(), other);
        EXPECT_EQ(call("get_default_repos_dir"), R"("")");
    }
}

TEST_F(SettingsTest, StoringTheCloneLocationReplacesTheFileInOneStep)
{
    write_file(settings_file(), R"({"stopOnQuit": true})");
    // A hard link keeps the old file: a rename over the name leaves it whole, a truncating write
    // would change it under the link.
    auto old_copy = ostley_dir() / "old-settings";
    std::filesystem::create_hard_link(settings_file(), old_copy);
    ASSERT_EQ(call("set_default_repos_dir", fmt::format(R"({{"dir": "{}"}})", home().string())), "null");
    EXPECT_EQ(read_file(old_copy), R"({"stopOnQuit": true})");
    auto now = json::parse(read_file(settings_file()));
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->find("stopOnQuit")->as_bool());
    EXPECT_EQ(now->find("repos_dir")->as_string(), home().string());
    for (auto const& entry : std::filesystem::directory_iterator(ostley_dir()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(SettingsTest, WithoutAHomeFolderNothingFallsBackToTheSharedTmp)
{
    drop_home();
    auto shared = std::filesystem::path("/tmp/.nestrel/ostley/settings.json");
    // The real /tmp may hold this file already, so the test compares before and after instead of
    // demanding that it is absent.
    bool existed = std::filesystem::exists(shared);
    EXPECT_EQ(call("get_ostley_settings"), defaults);
    EXPECT_EQ(call("set_ostley_settings", fmt::format(R"({{"settings": {}}})", defaults)).error(), "no home directory");
    EXPECT_EQ(call("get_default_repos_dir").error(), "cannot find the home directory");
    // /tmp is an absolute, existing folder, so the refusal can come from the missing home alone.
    EXPECT_EQ(call("set_default_repos_dir", R"({"dir": "/tmp"})").error(), "cannot find the home directory");
    EXPECT_EQ(std::filesystem::exists(shared), existed);
}

TEST_F(SettingsTest, ASaveDuringTheFirstReadIsNotUndoneByIt)
{
    write_file(settings_file(), defaults.data());
    shell::Settings saved { .stop_on_quit = true, .notifications = false, .wake_recovery_s = 1, .network_pause_s = 2 };
    // Which thread gets ahead differs from run to run, so the race is repeated to hit more
    // orderings.
    for (int round = 0; round < 100; ++round) {
        shell::SettingsCache cache; // a fresh cache, which the first read fills from the file
        // The file's values differ from `saved` in all four fields, so a late cache fill from the
        // old file would show as notifications on and a pause of 120.
        write_file(settings_file(), defaults.data());
        std::thread reader([&cache] { (void)cache.read(); });
        ASSERT_TRUE(cache.write(saved));
        // The reader must be finished before the check, and before `cache`, which it holds by
        // reference, goes out of scope.
        reader.join();
        auto now = cache.read();
        ASSERT_TRUE(now.stop_on_quit && !now.notifications && now.network_pause_s == 2) << "round " << round;
    }
}
