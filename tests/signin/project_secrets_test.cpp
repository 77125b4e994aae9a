/*
 * Checks how project secrets are stored, listed, moved between tiers, deleted and handed to runs,
 * mostly by sending commands through the dispatcher. A secret lives in two places that must agree:
 * a credential store entry "proj/<project>/<name>", whose text may begin with a tier header, and
 * the names list in the project's JSON record. The tests therefore write a record first, run
 * commands, then compare the raw entry with the record read back. Later tests start separate
 * processes on the same home and keyring, to show that simultaneous changes lose neither names nor
 * values.
 */
#include "signin/project_secrets.h"

#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/json.h"
#include "platform/process.h"
#include "shell/projects_store.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace ostley;
using namespace ostley::signin;

namespace {

class ProjectSecretsTest : public ostley::testing::SigninTest {
protected:
    // Writes the record file directly, so that a test starts from known values: created and
    // updated are both 5, and any later save shows up as a larger updated. The names are pasted in
    // as raw JSON, so the caller passes a whole array such as ["OTHER"]. The temporary stream
    // closes at the end of the statement, so the file is complete before a command reads it.
    void save_project(std::string_view id, std::string_view secret_names_json = "[]")
    {
        auto folder = home() / ".nestrel" / "ostley" / "projects";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / fmt::format("{}.json", id)) << fmt::format(
            R"({{"id":"{}","name":"n","repo_url":null,"local_path":"/src/p","deploy_target":null,"setup_commands":[],"secret_names":{},"created":5,"updated":5}})",
            id, secret_names_json);
    }

    // Folds both outcomes into one string that a test can compare: the reply's JSON text, "null"
    // for a command with nothing to return, or "error: " followed by the message.
    std::string run(std::string_view name, std::string_view args)
    {
        auto reply = commands::run_now(m_shell, name, args);
        return reply ? *reply : "error: " + reply.error();
    }

    std::string stored(std::string_view account)
    {
        auto value = platform::system_credential_store().read("ai.nestrel.ostley", account);
        return value ? *value : "<none>";
    }

    // The runner gives each test process a keyring of its own; when several tests share one, each
    // removes what it stored.
    void TearDown() override
    {
        auto& store = platform::system_credential_store();
        // Results are dropped because some of these accounts were never written or were already
        // deleted by the test.
        for (auto const& account : m_accounts)
            (void)store.remove("ai.nestrel.ostley", account);
        for (auto const* project : { "p1", "unsaved", "p.dot" })
            (void)store.remove("ai.nestrel.ostley", fmt::format("projcfg/{}/allow-preview", project));
        SigninTest::TearDown();
    }

    // The tier is pasted in as raw JSON, so callers pass "\"dev\"" with its quotes, or "null" for
    // no tier. The value is pasted between quotes without escaping and must not need any.
    void set(std::string_view project, std::string_view name, std::string_view value, std::string_view tier)
    {
        // Noted before the command runs, so TearDown also removes an entry left by a command that
        // stored the value and then failed.
        m_accounts.push_back(fmt::format("proj/{}/{}", project, name));
        ASSERT_EQ(run("set_project_secret", fmt::format(R"({{"projectId":"{}","name":"{}","value":"{}","tier":{}}})", project, name, value, tier)), "null");
    }

    AppShell m_shell;
    std::vector<std::string> m_accounts;
};

// The real backend, except that saving the names list fails.
class NamesCannotBeSaved final : public SecretBackend {
public:
    std::optional<std::vector<std::string>> read_secret_names(std::string_view p) override { return m_real.read_secret_names(p); }
    Result<void> write_secret(std::string_view p, std::string_view n, std::optional<std::string_view> v) override { return m_real.write_secret(p, n, v); }
    std::optional<std::string> read_secret(std::string_view p, std::string_view n) override { return m_real.read_secret(p, n); }
    // Values still go to the real store, so a failure here comes from the names list alone and
    // leaves the stored entry behind for the test to find.
    Result<void> write_secret_names(std::string_view, std::vector<std::string> const&) override { return fail("disk full"); }

private:
    KeychainSecretBackend m_real;
};

}

TEST(SecretTierHeader, ReadsEveryForm)
{
    // A header is the byte 1, "vemra-tier:", a tier word and a second byte 1. The word ends at the
    // first such byte, so a value may contain more of them. Once the prefix with its colon is
    // present, anything unclear counts as Prod: the unknown word "gold" gives Prod with "v", and a
    // missing end mark gives Prod with "devvalue" as the value. Without the colon it is no header,
    // and the whole text is an untiered value.
    struct Case {
        std::string stored;
        std::optional<SecretTier> tier;
        // Some literals below are split after \x01 because a hex escape takes in every hex digit
        // that follows: "\x01a" would be the single character 0x1a.
        std::string value;
    } const cases[] = {
        { "plain", std::nullopt, "plain" },
        { "", std::nullopt, "" },
        { "\x01vemra-tier:dev\x01v1", SecretTier::Dev, "v1" },
        { "\x01vemra-tier:preview\x01", SecretTier::Preview, "" },
        { "\x01vemra-tier:prod\x01" "a\x01" "b", SecretTier::Prod, "a\x01" "b" },
        { "\x01vemra-tier:gold\x01v", SecretTier::Prod, "v" },
        { "\x01vemra-tier:devvalue", SecretTier::Prod, "devvalue" },
        { "\x01vemra-tier:", SecretTier::Prod, "" },
        { "\x01vemra-tier", std::nullopt, "\x01vemra-tier" },
    };
    for (auto const& c : cases) {
        auto header = read_secret_tier_header(c.stored);
        EXPECT_EQ(header.tier, c.tier) << c.stored;
        EXPECT_EQ(header.value, c.value) << c.stored;
    }
    // A secret without a tier is stored bare, which is the form the "plain" case above reads back
    // as untiered.
    EXPECT_EQ(with_tier_header(SecretTier::Preview, "x"), "\x01vemra-tier:preview\x01x");
    EXPECT_EQ(with_tier_header(std::nullopt, "x"), "x");
}

TEST(SecretTierWords, AreExactAndQuotedWhenWrong)
{
    // Neither case nor surrounding spaces are forgiven. The message repeats the word as given, so
    // an empty one leaves two spaces in a row.
    EXPECT_EQ(parse_secret_tier("prod").value(), SecretTier::Prod);
    EXPECT_EQ(parse_secret_tier("Prod").error().message, "unknown secret tier Prod (dev, preview or prod)");
    EXPECT_EQ(parse_secret_tier("").error().message, "unknown secret tier  (dev, preview or prod)");
    EXPECT_EQ(parse_secret_tier(" dev").error().message, "unknown secret tier  dev (dev, preview or prod)");
}

TEST(LooksLikeProduction, ByNameWordsOrALiveValue)
{
    // Names are compared by whole words, split at "_", "-" and ".", whatever their case. "PROD-DB"
    // has the word PROD and is held, while "PRODUCTS_API", "prod2" and "deliver" merely contain
    // the letters. The value check does respect case: "sk_live_abc" is held, "SK_LIVE_ABC" is not.
    // An explicit tier, even Prod, switches the guess off.
    struct Case {
        std::string_view name;
        std::string_view value;
        std::optional<SecretTier> tier;
        bool held;
    } const cases[] = {
        { "payment_live_key", "x", std::nullopt, true },
        { "PROD-DB", "x", std::nullopt, true },
        { "db.production", "x", std::nullopt, true },
        { "prod2", "x", std::nullopt, false },
        { "PRODUCTS_API", "x", std::nullopt, false },
        { "deliver", "x", std::nullopt, false },
        { "stripe", "sk_live_abc", std::nullopt, true },
        { "stripe", "SK_LIVE_ABC", std::nullopt, false },
        { "live", "x", SecretTier::Dev, false },
        { "live", "x", SecretTier::Prod, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(looks_like_production({ std::string(c.name), std::string(c.value), c.tier }), c.held) << c.name;
}

TEST_F(ProjectSecretsTest, SettingTwiceKeepsOneNameAndSavesTheRecordEachTime)
{
    // OTHER is listed in the record but has no entry in the store, which the last check of this
    // test depends on.
    save_project("p1", R"(["OTHER"])");
    set("p1", "API_KEY", "one", "\"dev\"");
    EXPECT_EQ(stored("proj/p1/API_KEY"), "\x01vemra-tier:dev\x01one");
    auto first = shell::read_project("p1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->secret_names, (std::vector<std::string> { "OTHER", "API_KEY" }));
    EXPECT_GT(first->updated, 5);
    EXPECT_EQ(first->created, 5);

    set("p1", "API_KEY", "two", "null");
    // Setting without a tier replaces the whole entry, so the earlier dev header goes along with
    // the old value.
    EXPECT_EQ(stored("proj/p1/API_KEY"), "two");
    EXPECT_EQ(shell::read_project("p1")->secret_names, (std::vector<std::string> { "OTHER", "API_KEY" }));
    EXPECT_EQ(run("project_secret_tiers", R"({"projectId":"p1"})"),
        R"({"allow_preview":false,"secrets":[{"held":false,"name":"API_KEY","tier":null}]})")
        << "OTHER has no entry and is left out";
}

// One of the processes of the test below: stores the secret it is told to in the home it is given,
// once the starting file appears. Run on its own it has nothing to do.
TEST(ProjectSecretsChild, StoresOneSecret)
{
    char const* home = std::getenv("OSTLEY_TEST_SECRETS_HOME");
    char const* name = std::getenv("OSTLEY_TEST_SECRET_NAME");
    if (!home || !name)
        GTEST_SKIP() << "started by ProcessesAtOnceKeepEveryName";
    // Must come before the shell is built and the command runs, so that both work in the home the
    // parent passed.
    setenv("HOME", home, 1);
    // The file acts as a starting gate: children that start early wait here, so that their
    // commands overlap instead of running one after another.
    while (!std::filesystem::exists(std::filesystem::path(home) / "go"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    AppShell shell;
    // The tier key is left out, which means no tier, so the parent later finds the bare value, for
    // example "v-KEY_07".
    auto reply = commands::run_now(shell, "set_project_secret", fmt::format(R"({{"projectId":"p1","name":"{}","value":"v-{}"}})", name, name));
    ASSERT_TRUE(reply) << reply.error();
}

TEST_F(ProjectSecretsTest, ProcessesAtOnceKeepEveryName)
{
    save_project("p1");
    std::vector<platform::Child> children;
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        // Two digits keep alphabetical order equal to creation order, so the sorted list from the
        // record can be compared with this one directly.
        names.push_back(fmt::format("KEY_{:02}", i));
        m_accounts.push_back("proj/p1/" + names.back());
        platform::SpawnSpec spec;
        // The link leads to this test program itself, which the filter then limits to the single
        // child test.
        spec.program = std::filesystem::read_symlink("/proc/self/exe").string();
        spec.args = { "--gtest_filter=ProjectSecretsChild.StoresOneSecret" };
        // Starts from the parent's environment so that the child keeps the same keyring, then adds
        // the two variables that the child test looks for.
        spec.env = platform::current_environment();
        spec.env.push_back("OSTLEY_TEST_SECRETS_HOME=" + home().string());
        spec.env.push_back("OSTLEY_TEST_SECRET_NAME=" + names.back());
        auto child = platform::spawn(spec);
        ASSERT_TRUE(child) << child.error().message;
        children.push_back(std::move(*child));
    }
    // Opening the stream is what creates the file; the empty write adds nothing. It comes after
    // the last spawn, so no child starts before all of them exist.
    std::ofstream(home() / "go") << "";
    for (auto& child : children) {
        auto code = child.wait();
        ASSERT_TRUE(code);
        // A failed assertion in the child gives a non-zero code, but a skipped test gives 0 as
        // well, so the names and values are checked too.
        EXPECT_EQ(*code, 0);
    }
    // All twenty children add to one shared list. Had two of them read it at the same moment and
    // each written back its own version, a name would be missing here.
    auto kept = shell::project_secret_names("p1");
    ASSERT_TRUE(kept);
    std::ranges::sort(*kept);
    EXPECT_EQ(*kept, names);
    for (auto const& name : names)
        EXPECT_EQ(stored("proj/p1/" + name), "v-" + name);
}

TEST_F(ProjectSecretsTest, RefusalsTouchNothing)
{
    // The id has a saved record but contains a dot, so it passes the check for a saved project and
    // reaches the checks behind it.
    save_project("p.dot");
    // The replies also fix the order of the checks. For set_project_secret the saved project comes
    // first, so "a/b" is told to save and not that its id is malformed. The tier word comes next,
    // so "Prod" on "p.dot" is reported before the dot is. A tier change likewise judges "gold"
    // before it looks for the entry. Deleting and the preview flag need no saved project, but
    // still check the spelling of ids and names.
    struct Case {
        std::string_view command;
        std::string_view args;
        std::string_view reply;
    } const cases[] = {
        { "set_project_secret", R"({"projectId":"nope","name":"A","value":"v"})", "error: save the project before adding secrets" },
        { "set_project_secret", R"({"projectId":"a/b","name":"A","value":"v"})", "error: save the project before adding secrets" },
        { "set_project_secret", R"({"projectId":"p.dot","name":"A","value":"v"})", "error: project id and secret name must be alphanumeric/_/- and non-empty" },
        { "set_project_secret", R"({"projectId":"p.dot","name":"A","value":"v","tier":"Prod"})", "error: unknown secret tier Prod (dev, preview or prod)" },
        { "set_project_secret", R"({"projectId":"p.dot","name":"A","value":"v","tier":""})", "error: unknown secret tier  (dev, preview or prod)" },
        { "set_project_secret", R"({"projectId":"p.dot","name":"A"})", "error: invalid args `value` for command `set_project_secret`: command set_project_secret missing required key value" },
        { "set_project_secret_tier", R"({"projectId":"p.dot","name":"A","tier":"prod"})", "error: no stored credential named A" },
        { "set_project_secret_tier", R"({"projectId":"p.dot","name":"A","tier":"gold"})", "error: unknown secret tier gold (dev, preview or prod)" },
        { "delete_project_secret", R"({"projectId":"p1","name":"bad name"})", "error: project id and secret name must be alphanumeric/_/- and non-empty" },
        { "set_project_preview_secrets", R"({"projectId":"","allow":true})", "error: project id and secret name must be alphanumeric/_/- and non-empty" },
        { "set_project_preview_secrets", R"({"projectId":"p1","allow":"true"})", "error: invalid args `allow` for command `set_project_preview_secrets`: invalid type: string \"true\", expected a boolean" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(run(c.command, c.args), c.reply) << c.command << " " << c.args;
    EXPECT_EQ(shell::read_project("p.dot")->secret_names, std::vector<std::string> {});
    // A save raises this number, so 5 shows that the record was not written again, even with
    // unchanged names.
    EXPECT_EQ(shell::read_project("p.dot")->updated, 5);
}

TEST_F(ProjectSecretsTest, AProductionSecretIsNeverLoweredInPlace)
{
    save_project("p1");
    struct Case {
        std::string_view from; // JSON tier of the first set
        std::string_view to;   // tier word of the move, or "untiered" for a set without a tier
        // Only leaving prod is refused. Going from preview down to dev is allowed, as is setting
        // prod again on a prod secret.
        bool allowed;
    } const cases[] = {
        { "\"prod\"", "dev", false },
        { "\"prod\"", "preview", false },
        { "\"prod\"", "untiered", false },
        { "\"prod\"", "prod", true },
        { "\"dev\"", "prod", true },
        { "\"preview\"", "dev", true },
        { "null", "prod", true },
        { "null", "untiered", true },
    };
    int n = 0;
    for (auto const& c : cases) {
        // Each case gets a name of its own, S0 to S7, so that no case starts from the tier another
        // one left.
        auto name = fmt::format("S{}", n++);
        set("p1", name, "secret", c.from);
        // Both ways of losing the prod tier are tried. Setting a new value without a tier counts
        // as one, because it would overwrite the header together with the value.
        auto reply = c.to == "untiered"
            ? run("set_project_secret", fmt::format(R"({{"projectId":"p1","name":"{}","value":"new"}})", name))
            : run("set_project_secret_tier", fmt::format(R"({{"projectId":"p1","name":"{}","tier":"{}"}})", name, c.to));
        if (c.allowed) {
            EXPECT_EQ(reply, "null") << c.from << " -> " << c.to;
        } else {
            EXPECT_EQ(reply, "error: a production credential is never moved to a lower tier in place: remove it and add it again") << c.from << " -> " << c.to;
            // The old value is still there with its header, so the refusal came before anything
            // was written; "new" must not appear.
            EXPECT_EQ(stored(fmt::format("proj/p1/{}", name)), "\x01vemra-tier:prod\x01secret");
        }
    }
    // A move keeps the value and leaves the names list alone.
    set("p1", "MOVE", "kept", "\"dev\"");
    auto before = shell::read_project("p1")->secret_names;
    EXPECT_EQ(run("set_project_secret_tier", R"({"projectId":"p1","name":"MOVE","tier":"preview"})"), "null");
    EXPECT_EQ(stored("proj/p1/MOVE"), "\x01vemra-tier:preview\x01kept");
    EXPECT_EQ(shell::read_project("p1")->secret_names, before);
}

TEST_F(ProjectSecretsTest, DeletingRemovesEntryAndNameAndReportsARefusedDeletion)
{
    save_project("p1");
    set("p1", "A", "a", "null");
    set("p1", "B", "b", "null");
    m_accounts.push_back("proj/p1/GONE");
    EXPECT_EQ(run("delete_project_secret", R"({"projectId":"p1","name":"A"})"), "null");
    EXPECT_EQ(stored("proj/p1/A"), "<none>");
    EXPECT_EQ(shell::read_project("p1")->secret_names, std::vector<std::string> { "B" });
    // Neither stored nor listed: still a success, and the record is saved.
    EXPECT_EQ(run("delete_project_secret", R"({"projectId":"p1","name":"GONE"})"), "null");
    EXPECT_EQ(run("delete_project_secret", R"({"projectId":"noproject","name":"GONE"})"), "null");

    ostley::testing::ScriptedStore store;
    // Removing either of these accounts fails, which covers a secret and the preview flag with one
    // store.
    store.failing_removes = { "proj/p1/B", "projcfg/p1/allow-preview" };
    use_credential_store(&store);
    EXPECT_EQ(run("delete_project_secret", R"({"projectId":"p1","name":"B"})"), "error: Platform secure storage failure: the store said no");
    // The name may leave the list only once the entry is gone. If it went first, a refused removal
    // would leave a stored secret that no listing shows.
    EXPECT_EQ(shell::read_project("p1")->secret_names, std::vector<std::string> { "B" });
    EXPECT_EQ(run("set_project_preview_secrets", R"({"projectId":"p1","allow":true})"), "null");
    // Turning the flag off means removing its entry, so a refused removal has to be reported: the
    // flag still reads as on, as the next check shows.
    EXPECT_EQ(run("set_project_preview_secrets", R"({"projectId":"p1","allow":false})"), "error: Platform secure storage failure: the store said no");
    EXPECT_TRUE(read_preview_secrets_flag("p1"));
}

TEST_F(ProjectSecretsTest, TheNamesListFailingLeavesTheEntryUnlisted)
{
    save_project("p1");
    NamesCannotBeSaved backend;
    m_accounts.push_back("proj/p1/A");
    // Called directly because the dispatcher command offers no place to pass a backend. The entry
    // is written before the names list, so a failure of the second step leaves the first one done.
    auto set_result = set_project_secret_body(backend, "p1", "A", "v", std::nullopt);
    ASSERT_FALSE(set_result);
    EXPECT_EQ(set_result.error().message, "disk full");
    EXPECT_EQ(stored("proj/p1/A"), "v");
    // Listing starts from the names in the record, so an entry whose name was never saved does not
    // appear.
    EXPECT_EQ(run("project_secret_tiers", R"({"projectId":"p1"})"), R"({"allow_preview":false,"secrets":[]})");
}

TEST_F(ProjectSecretsTest, PreviewFlagIsExactlyOne)
{
    // Turning off a flag that was never set succeeds, and the flag needs no project record.
    EXPECT_EQ(run("set_project_preview_secrets", R"({"projectId":"unsaved","allow":false})"), "null");
    EXPECT_EQ(run("set_project_preview_secrets", R"({"projectId":"unsaved","allow":true})"), "null");
    EXPECT_EQ(stored("projcfg/unsaved/allow-preview"), "1");
    EXPECT_EQ(run("project_secret_tiers", R"({"projectId":"unsaved"})"), R"({"allow_preview":true,"secrets":[]})");
    // Only the exact text "1" turns the flag on; even "1" followed by a newline reads as off.
    for (auto const* value : { "yes", "1\n", "" }) {
        ASSERT_TRUE(platform::system_credential_store().write("ai.nestrel.ostley", "projcfg/unsaved/allow-preview", value));
        EXPECT_FALSE(read_preview_secrets_flag("unsaved")) << value;
    }
    EXPECT_EQ(run("set_project_preview_secrets", R"({"projectId":"unsaved","allow":false})"), "null");
    // Off is stored as the absence of the entry, not as another value.
    EXPECT_EQ(stored("projcfg/unsaved/allow-preview"), "<none>");
}

TEST_F(ProjectSecretsTest, RunsReceiveTheSecretsOfTheirTier)
{
    save_project("p1");
    set("p1", "DEV_TOKEN", "d", "\"dev\"");
    set("p1", "PREVIEW_TOKEN", "p", "\"preview\"");
    set("p1", "PROD_TOKEN", "x", "\"prod\"");
    set("p1", "prod-dashed", "x", "\"prod\"");
    set("p1", "NEUTRAL", "n", "null");
    set("p1", "LIVE_KEY", "l", "null");
    auto names = [](std::vector<TieredSecret> const& secrets) {
        std::vector<std::string> out;
        for (auto const& s : secrets)
            out.push_back(s.name);
        return out;
    };
    // Dev and untiered secrets reach a task, in the order of the names list. PREVIEW_TOKEN waits
    // for the flag, and LIVE_KEY is held back because it has no tier and its name contains the
    // word LIVE.
    EXPECT_EQ(names(secrets_for_task("p1")), (std::vector<std::string> { "DEV_TOKEN", "NEUTRAL" }));
    ASSERT_TRUE(set_preview_secrets_flag("p1", true));
    EXPECT_EQ(names(secrets_for_task("p1")), (std::vector<std::string> { "DEV_TOKEN", "PREVIEW_TOKEN", "NEUTRAL" }));
    auto deploy = secrets_for_deploy("p1");
    // A deploy receives prod secrets alone. prod-dashed has the same tier and value as PROD_TOKEN
    // and differs only in its name, yet it is left out.
    ASSERT_EQ(names(deploy), std::vector<std::string> { "PROD_TOKEN" });
    EXPECT_EQ(deploy[0].value, "x");
    // The listing names all six secrets, including those that no run receives. Held is true for
    // LIVE_KEY alone, since a secret with an explicit tier is never held.
    EXPECT_EQ(run("project_secret_tiers", R"({"projectId":"p1"})"),
        R"({"allow_preview":true,"secrets":[{"held":false,"name":"DEV_TOKEN","tier":"dev"},{"held":false,"name":"PREVIEW_TOKEN","tier":"preview"},)"
        R"({"held":false,"name":"PROD_TOKEN","tier":"prod"},{"held":false,"name":"prod-dashed","tier":"prod"},)"
        R"({"held":false,"name":"NEUTRAL","tier":null},{"held":true,"name":"LIVE_KEY","tier":null}]})");
}

namespace {

// One command through the dispatcher in a process of its own, on the test's home and keyring.
platform::Child invoke_child(std::string name, std::string args)
{
    platform::SpawnSpec spec;
    spec.program = OSTLEY_INVOKE;
    spec.args = { std::move(name), std::move(args) };
    spec.env = platform::current_environment();
    // The replies are not needed, because callers judge by the exit code; errors still show up in
    // the test's own output.
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Inherit;
    auto child = platform::spawn(spec);
    EXPECT_TRUE(child) << child.error().message;
    return std::move(*child);
}

void expect_all_succeed(std::vector<platform::Child>& children)
{
    for (auto& child : children) {
        auto code = child.wait();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0);
    }
}

}

// Saves from a copy of the project taken before any secret was added, racing the secrets' own
// commands: every secret added stays listed.
TEST_F(ProjectSecretsTest, SavesFromAnOlderCopyKeepEverySecretAddedMeanwhile)
{
    save_project("p1");
    // The copy has an empty names list and a new project name. Written as it stands, it would wipe
    // out every name added so far, so a save has to keep the list from the record on disk.
    auto stale = R"({"project":{"id":"p1","name":"renamed","repo_url":null,"local_path":"/src/p","deploy_target":null,"setup_commands":[],"secret_names":[],"created":5,"updated":5}})";
    std::vector<platform::Child> children;
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        names.push_back(fmt::format("KEY_{:02}", i));
        m_accounts.push_back("proj/p1/" + names.back());
        children.push_back(invoke_child("set_project_secret", fmt::format(R"({{"projectId":"p1","name":"{}","value":"v"}})", names.back())));
        // Each secret is paired with a save, which gives twenty processes whose order is left to
        // chance.
        children.push_back(invoke_child("save_project", stale));
    }
    expect_all_succeed(children);
    auto kept = shell::project_secret_names("p1");
    ASSERT_TRUE(kept);
    std::ranges::sort(*kept);
    EXPECT_EQ(*kept, names);
    // Shows that the saves did take effect, so the names did not survive merely because the old
    // copy was ignored.
    EXPECT_EQ(shell::read_project("p1")->name, "renamed");
}

// A tier change racing a new value in other processes never brings the old value back.
TEST_F(ProjectSecretsTest, ATierChangeNeverPutsBackAnOlderValue)
{
    // Tier and value share one entry, so changing the tier means reading the value and writing it
    // back. A new value stored between those two steps would be lost unless the commands keep each
    // other out.
    save_project("p1");
    m_accounts.push_back("proj/p1/TOKEN");
    // The overlap differs from run to run; ten rounds with eight tier changes each give it many
    // chances to occur.
    for (int round = 0; round < 10; ++round) {
        set("p1", "TOKEN", fmt::format("old-{}", round), "\"dev\"");
        std::vector<platform::Child> children;
        for (int i = 0; i < 8; ++i)
            children.push_back(invoke_child("set_project_secret_tier", R"({"projectId":"p1","name":"TOKEN","tier":"preview"})"));
        children.push_back(invoke_child("set_project_secret", fmt::format(R"({{"projectId":"p1","name":"TOKEN","value":"new-{}","tier":"dev"}})", round)));
        expect_all_succeed(children);
        auto value = stored("proj/p1/TOKEN");
        // Only the end is compared, because the header depends on which command ran last: in round
        // 3 both the dev and the preview form end in "new-3", while a restored value would end in
        // "old-3".
        EXPECT_TRUE(value.ends_with(fmt::format("new-{}", round))) << "round " << round << ": " << value;
    }
}
