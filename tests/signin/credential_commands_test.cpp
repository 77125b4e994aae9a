/*
 * Tests how a gateway key and address get from the user into the credential store and back out as
 * a status. Plain functions for reading a config value and shortening a key are checked with
 * tables; the commands go through the dispatcher with JSON arguments, and their replies are
 * compared as text. Steps within a command test build on each other, because a status shows what
 * the earlier saves and imports left behind. The last test runs the commands in a separate process
 * with no reachable store.
 */
#include "signin/credential_commands.h"

#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "platform/process.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ostley;
using namespace ostley::signin;

namespace {

class CredentialCommandsTest : public ostley::testing::SigninTest {
protected:
    void write_config(std::string_view text)
    {
        std::filesystem::create_directories(home() / ".nestrel");
        // Each call replaces the file. Binary mode keeps the line endings and odd bytes exactly as
        // the test wrote them, and the temporary stream closes at the end of the statement, before
        // a command reads the file.
        std::ofstream(home() / ".nestrel" / "config", std::ios::binary) << text;
    }

    // Folds success and failure into one string, so a single comparison checks both which of the
    // two it was and the exact text.
    std::string run(std::string_view name, std::string_view args = "{}")
    {
        auto reply = commands::run_now(m_shell, name, args);
        return reply ? *reply : "error: " + reply.error();
    }

    AppShell m_shell;
};

}

TEST(ReadConfigValue, ReadsOnlyExportLines)
{
    // No value means that no usable export line was found, while an empty text means that the line
    // exists with nothing after the equals sign. The first matching line wins, names are
    // case-sensitive, the split is at the first equals sign (a=b stays whole), and surrounding
    // spaces and quotes go, even nested ones. A trailing # note remains part of the value.
    struct Case {
        std::string_view text;
        std::optional<std::string_view> value;
    } const cases[] = {
        { "NESTREL_API_KEY=vmr_a\n", std::nullopt },
        { "export NESTREL_API_KEY=vmr_a", "vmr_a" },
        { "export NESTREL_API_KEY=\"vmr_a\"", "vmr_a" },
        { "export NESTREL_API_KEY='vmr_a'", "vmr_a" },
        { "export NESTREL_API_KEY = vmr_a ", "vmr_a" },
        { "   export NESTREL_API_KEY=vmr_a\r\n", "vmr_a" },
        { "export NESTREL_API_KEY=vmr_a\nexport NESTREL_API_KEY=vmr_b", "vmr_a" },
        { "# export NESTREL_API_KEY=vmr_c\nexport NESTREL_API_KEY=vmr_a", "vmr_a" },
        { "export NESTREL_API_KEY", std::nullopt },
        { "export nestrel_api_key=vmr_a", std::nullopt },
        { "Export NESTREL_API_KEY=vmr_a", std::nullopt },
        { "export NESTREL_API_KEY=", "" },
        { "export NESTREL_API_KEY=vmr_a # note", "vmr_a # note" },
        { "export NESTREL_API_KEY='\"vmr_a\"'", "vmr_a" },
        { "export NESTREL_API_KEY=a=b", "a=b" },
    };
    for (auto const& c : cases) {
        auto value = read_config_value(c.text, "NESTREL_API_KEY");
        EXPECT_EQ(value.has_value(), c.value.has_value()) << c.text;
        // Both are tested before either is read, since a mismatch above doesn't stop the loop.
        if (value && c.value) {
            EXPECT_EQ(*value, *c.value) << c.text;
        }
    }
}

TEST(KeyPreview, NeverShowsAWholeKey)
{
    // Shows at most twelve characters, and half of a key that has twelve or fewer: 13 characters
    // show 12, 12 show 6, 8 show 4 and 4 show 2. Some part is therefore hidden even in a short
    // key. The accented case has 13 characters in 22 bytes and still shows 12, so characters are
    // counted and no letter is split.
    struct Case {
        std::string_view key;
        std::string_view preview;
    } const cases[] = {
        { "vmr_0123456789abcdefghijklmnopqrstuvwxyz", "vmr_01234567\u2026" },
        { "vmr_012345678", "vmr_01234567\u2026" },
        { "vmr_01234567", "vmr_01\u2026" },
        { "vmr_abcd", "vmr_\u2026" },
        { "vmr_", "vm\u2026" },
        { "vmr_\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "vmr_\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(key_preview(c.key), c.preview) << c.key;
}

TEST_F(CredentialCommandsTest, SaveStatusAndClearThroughTheDispatcher)
{
    EXPECT_EQ(run("credentials_status"), R"([false,"",""])");
    // The address is given with a trailing slash and reported without it.
    EXPECT_EQ(run("save_credentials", R"({"key":"vmr_0123456789abcdef","url":"https://gw.example.com/"})"), "null");
    // The reply is an array of stored flag, key preview and address; the full key isn't in it.
    EXPECT_EQ(run("credentials_status"), "[true,\"vmr_01234567\u2026\",\"https://gw.example.com\"]");
    EXPECT_EQ(run("clear_credentials"), "null");
    EXPECT_EQ(run("credentials_status"), R"([false,"",""])");
}

TEST_F(CredentialCommandsTest, SaveRefusesABadKeyOrAnAddressThatWouldExposeIt)
{
    // A wrong prefix, plain http to another host, a path or query after the host, a missing
    // argument and a number where a string belongs. Each has its own message or, for the two
    // addresses, a shared one that states the rule.
    struct Case {
        std::string_view args;
        std::string_view reply;
    } const cases[] = {
        { R"({"key":"sk_live","url":"https://gw.example.com"})", "error: that doesn't look like a Vemra key (vmr_\u2026)" },
        { R"({"key":"vmr_abc","url":"http://gw.example.com"})", "error: that gateway URL can't be used: it must be an https:// address (http:// only for this computer) with nothing after the host and port" },
        { R"({"key":"vmr_abc","url":"https://gw.example.com/steal?x"})", "error: that gateway URL can't be used: it must be an https:// address (http:// only for this computer) with nothing after the host and port" },
        { R"({"key":"vmr_abc"})", "error: invalid args `url` for command `save_credentials`: command save_credentials missing required key url" },
        { R"({"key":1,"url":"x"})", "error: invalid args `key` for command `save_credentials`: invalid type: integer `1`, expected a string" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(run("save_credentials", c.args), c.reply) << c.args;
    // None of the refused saves left anything behind, not even those whose key was well formed.
    EXPECT_EQ(run("credentials_status"), R"([false,"",""])");
    // Plain http is accepted for the loopback address, where the key doesn't leave the computer.
    EXPECT_EQ(run("save_credentials", R"({"key":"vmr_abc","url":"http://127.0.0.1:8787"})"), "null");
}

TEST_F(CredentialCommandsTest, ImportTakesTheKeyAndAddressFromTheConfigFile)
{
    EXPECT_EQ(run("import_nestrelctl_config"), "error: no ~/.nestrel/config \u2014 run `nestrelctl init` first");
    // The key is there but without export, so the reader doesn't see it. The message differs from
    // the one for a missing file.
    write_config("NESTREL_API_KEY=vmr_plainassign\n");
    EXPECT_EQ(run("import_nestrelctl_config"), "error: NESTREL_API_KEY not in config");
    write_config("export NESTREL_API_KEY=sk_other\n");
    EXPECT_EQ(run("import_nestrelctl_config"), "error: that doesn't look like a Vemra key (vmr_\u2026)");
    // The key alone would pass; the address makes the import fail, and the status below shows that
    // the key wasn't stored on its own.
    write_config("export NESTREL_API_KEY=vmr_abc\nexport NESTREL_URL=http://gw.example.com\n");
    EXPECT_EQ(run("import_nestrelctl_config"), "error: that gateway URL can't be used: it must be an https:// address (http:// only for this computer) with nothing after the host and port");
    EXPECT_EQ(run("credentials_status"), R"([false,"",""])");

    // Indentation, both kinds of quotes, carriage returns and the trailing slash all have to be
    // removed for the import to match a plain save.
    write_config("# my setup\n  export NESTREL_API_KEY=\"vmr_0123456789abcdef\"\r\nexport NESTREL_URL='https://gw.example.com/'\r\n");
    EXPECT_EQ(run("import_nestrelctl_config"), "[true,\"vmr_01234567\u2026\",\"https://gw.example.com\"]");

    // Without an address line the import uses the default gateway, not the address that the
    // previous import stored.
    write_config("export NESTREL_API_KEY=vmr_0123456789abcdef\n");
    EXPECT_EQ(run("import_nestrelctl_config"), "[true,\"vmr_01234567\u2026\",\"https://gateway.vemra.dev\"]");
}

TEST_F(CredentialCommandsTest, ConfigThatCannotBeReadAsTextIsNoConfig)
{
    // The byte 0xff can't occur in UTF-8, so the whole file counts as missing, although its line
    // is otherwise well formed.
    write_config("export NESTREL_API_KEY=vmr_\xff\n");
    EXPECT_EQ(run("import_nestrelctl_config"), "error: no ~/.nestrel/config \u2014 run `nestrelctl init` first");
    // The file has to go first, because a directory can't be created under a name that a file
    // holds.
    std::filesystem::remove(home() / ".nestrel" / "config");
    std::filesystem::create_directories(home() / ".nestrel" / "config");
    EXPECT_EQ(run("import_nestrelctl_config"), "error: no ~/.nestrel/config \u2014 run `nestrelctl init` first");
    unsetenv("HOME");
    // An empty HOME counts as no home directory, which is reported before any config file is
    // looked for.
    setenv("HOME", "", 1);
    EXPECT_EQ(run("import_nestrelctl_config"), "error: no home directory");
}

// The page's road, in a process of its own: a store that cannot be reached is a status of nothing
// stored, and an access failure when saving.
TEST_F(CredentialCommandsTest, AnUnreachableStoreIsReportedByTheInvokeDriver)
{
    auto invoke = [](std::string_view name, std::string_view args) {
        platform::SpawnSpec spec;
        spec.program = OSTLEY_INVOKE;
        spec.args = { std::string(name), std::string(args) };
        // The child gets the test's home and a session bus address where no socket exists, so it
        // can't reach the Secret Service. HOME must be set here, as the string is built straight
        // from getenv.
        spec.env = { "HOME=" + std::string(std::getenv("HOME")), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus" };
        auto run = platform::run_capture(spec, {}, std::chrono::seconds(20));
        EXPECT_TRUE(run);
        // A run that failed gives an empty text, so the searches below fail as well.
        return run ? run->out : std::string();
    };
    // Looks for the reply inside the output, so other text around it doesn't matter.
    EXPECT_NE(invoke("credentials_status", "{}").find(R"([false,"",""])"), std::string::npos);
    auto saved = invoke("save_credentials", R"({"key":"vmr_abc","url":"https://gw.example.com"})");
    // The text after the colon is the bus's own reason and is left unchecked, but printed if the
    // test fails.
    EXPECT_NE(saved.find("Couldn't access platform secure storage: "), std::string::npos) << saved;
}
