/*
 * Clones repositories into temporary folders and checks what is left on disk after success,
 * refusal, failure, cancelling and a sudden kill. A clone asks gh first and goes on to git when gh
 * gives none; either fills a fresh hidden folder beside the destination, which takes the
 * destination's place when complete. A script stands in for gh, so its answer has to be set before
 * the clone starts, and HOME points to a private folder that holds settings, default location and
 * notes about running clones. Some tests call the clone directly, while others go through the
 * dispatcher or through a separate process that can be killed.
 */
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/json.h"
#include "platform/process.h"
#include "shell/settings.h"
#include "support/git_repo.h"
#include "support/scoped_env.h"
#include "support/stand_in_gh.h"
#include "support/temp_folder.h"
#include "worktrees/clone_leftovers.h"
#include "worktrees/clone_progress.h"
#include "worktrees/clone_runs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ostley;
using namespace ostley::worktrees;
using ostley::testing::GhAnswer;
using ostley::testing::GitRepo;
using ostley::testing::StandInGh;

namespace {

namespace fs = std::filesystem;

// Gives the bytes unchanged. A missing file reads as an empty string, so a comparison with
// expected text fails and nothing is thrown.
std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

// Creates missing folders and replaces an existing file. The stream is a temporary that closes at
// the end of its statement, so the text is on disk when this returns.
void write_file(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Everything in a folder other than the named one, by name.
std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is walked in no fixed order, so the names are sorted to make them comparable
    // with a list.
    std::ranges::sort(names);
    return names;
}

// A bare repository with a history that has deltas to resolve, reached through a file URL; a
// private home folder; and a stand-in gh that fails as an unsigned-in gh does, unless a test scripts
// it otherwise.
class CloneTest : public ::testing::Test {
protected:
    CloneTest()
        : m_home_env("HOME", m_home.path().string())
    {
        // f.txt grows from 300 to 1800 lines over six commits. Such similar versions are packed as
        // deltas, which makes git report "Resolving deltas". Each commit also adds one file, so
        // g6.txt is present only when the last commit has arrived.
        for (int i = 1; i <= 6; ++i) {
            std::string lines;
            for (int n = 1; n <= i * 300; ++n)
                lines += std::to_string(n) + "\n";
            source.write("f.txt", lines);
            source.write(fmt::format("g{}.txt", i), lines);
            source.commit_all(fmt::format("commit {}", i));
        }
        bare = m_places.path() / "src.git";
        source.git_ok({ "clone", "-q", "--bare", source.text(), bare.string() });
        // With a file URL git runs its normal transfer and reports progress. Given a plain path,
        // it would take its shortcut of copying or linking the object files.
        url = "file://" + bare.string();
        parent = m_places.path() / "projects";
        fs::create_directories(parent);
    }

    // Scripts the given number of failures with exit code 4, which gh uses when a sign-in is
    // needed. The clone then falls back to git.
    void gh_not_signed_in(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            gh.answer({ .err = "To get started with GitHub CLI, please run:  gh auth login", .code = 4 });
    }

    // Collects the progress reports when a list is given and drops them otherwise. The default
    // stop token belongs to no source, so such a clone cannot be stopped.
    Result<std::string> clone(CloneRequest request, std::vector<CloneProgress>* reports = nullptr, std::stop_token stop = {})
    {
        return clone_repository(request, [&](CloneProgress const& report) {
            if (reports)
                reports->push_back(report);
        }, stop);
    }

    // Reads url at the time of the call, so a test that wants another source has to change it
    // before calling this.
    CloneRequest request(std::optional<std::string> name = std::nullopt, bool overwrite = false) const
    {
        return { url, parent.string(), std::move(name), overwrite };
    }

    // Has to stand before m_home_env, which is built from its path: members are built in the order
    // of declaration and destroyed in reverse.
    TempFolder m_home;
    ScopedEnv m_home_env;
    TempFolder m_places;
    GitRepo source;
    StandInGh gh;
    fs::path bare;
    std::string url;
    fs::path parent;
};

}

TEST(CloneRules, UrlsAndFolderNames)
{
    // Schemes are matched in lower case only. The form without a scheme needs a user, a host and a
    // path, so "git@host:" and "host:path" both fail. Blanks around the URL are trimmed before the
    // check for a leading dash, so " -x@host:path" is refused too; git would read such a word as
    // an option.
    struct UrlCase {
        std::string_view url;
        bool ok;
    } const urls[] = {
        { "https://host/owner/repo.git", true },
        { "http://host/x", true },
        { "git://host/x", true },
        { "ssh://git@host/x", true },
        { "file:///srv/x.git", true },
        { "/srv/x.git", true },
        { "  git@host:team/app.git  ", true },
        { "git@host:", false },
        { "host:path", false },
        { "ftp://host/x", false },
        { "HTTPS://host/x", false },
        { "owner/repo", false },
        { "-u", false },
        { "--upload-pack=touch /tmp/x", false },
        { " -x@host:path", false },
        { "", false },
        { "   ", false },
    };
    for (auto const& c : urls)
        EXPECT_EQ(clone_url_ok(c.url), c.ok) << c.url;

    // The name is the part after the last slash or colon, without a closing slash and .git.
    // Characters outside the allowed set are dropped and not replaced, so "My Repo.git" gives
    // "MyRepo". When nothing usable is left, as with ".git" or "..", the name is "repo".
    struct NameCase {
        std::string_view url;
        std::string_view name;
    } const names[] = {
        { "https://host/owner/repo.git", "repo" },
        { "https://host/owner/repo/", "repo" },
        { "https://host/owner/repo.git/", "repo" },
        { "git@host:owner/repo.git", "repo" },
        { "git@host:team/my-app.git", "my-app" },
        { "https://host/owner/My Repo.git", "MyRepo" },
        { "https://host/owner/.git", "repo" },
        { "https://host/owner/..", "repo" },
        { "https://host/owner/caf\u00e9", "caf" },
        { ".git", "repo" },
        { "x.git", "x" },
        { "plain", "plain" },
    };
    for (auto const& c : names)
        EXPECT_EQ(repo_name_from_url(c.url), c.name) << c.url;
    // The blank, both slashes, the colon and the accented letter go; the dot, the underscore and
    // the dash stay.
    EXPECT_EQ(sanitize_repo_name("a b/c\\d:e\u00fc.f_g-h"), "abcde.f_g-h");
    EXPECT_TRUE(is_scp_like_url("git@host:x"));
    // A drive letter is followed by a colon too, but there is no user in front of it.
    EXPECT_FALSE(is_scp_like_url("C:/repos/x"));
}

TEST(CloneRules, ProgressSegments)
{
    // Each phase has its own share of the overall figure. The receiving values fit 5 plus three
    // quarters of the percentage with the fraction cut off: 42 gives 36.5, so 36, and 45 gives
    // 38.75, so 38. Any repeated "remote:" in front is removed. A percentage must be a number from
    // 0 to 100, and the phase name must match in letter case.
    struct Case {
        std::string_view segment;
        std::optional<std::tuple<std::string_view, int, int>> report;
    } const cases[] = {
        { "Receiving objects:  42% (420/1000), 1.20 MiB | 1.00 MiB/s", std::tuple { "Receiving objects", 42, 36 } },
        { "Receiving objects:  45% (450/1000), 1.20 MiB | 1.00 MiB/s", std::tuple { "Receiving objects", 45, 38 } },
        { "remote: Counting objects: 100% (5/5), done.        ", std::tuple { "Counting objects", 100, 5 } },
        { "remote:remote: Compressing objects:  50% (1/2)", std::tuple { "Compressing objects", 50, 2 } },
        { "Resolving deltas: 100% (3/3), done.", std::tuple { "Resolving deltas", 100, 95 } },
        { "Updating files:  +0% (0/7)", std::tuple { "Updating files", 0, 95 } },
        { "Updating files: 100% (7/7), done.", std::tuple { "Updating files", 100, 100 } },
        { "Enumerating objects: 5, done.", std::nullopt },
        { "Receiving objects: 101% (1/1)", std::nullopt },
        { "Receiving objects: -5% (1/1)", std::nullopt },
        { "Receiving objects: % (1/1)", std::nullopt },
        { "Cloning into 'x'...", std::nullopt },
        { "receiving objects: 10%", std::nullopt },
    };
    for (auto const& c : cases) {
        auto report = parse_progress_segment(c.segment);
        if (!c.report) {
            EXPECT_EQ(report.has_value(), false) << c.segment;
            continue;
        }
        // Ends the test here on a missing report, since the lines below read its fields.
        ASSERT_TRUE(report) << c.segment;
        auto [phase, pct, overall] = *c.report;
        EXPECT_EQ(report->phase, phase);
        EXPECT_EQ(int(report->pct), pct) << c.segment;
        EXPECT_EQ(int(report->overall), overall) << c.segment;
    }
}

TEST(CloneRules, ReaderCutsSegmentsAcrossChunksAndKeepsTheLastFiveOtherLines)
{
    std::vector<std::string> seen;
    CloneProgressReader reader([&](CloneProgress const& report) { seen.push_back(fmt::format("{} {} {}", report.phase, report.pct, report.overall)); });
    // One progress line is cut in two between these feeds and must come out as a single report.
    // Both the newline and the carriage return end a segment.
    reader.feed("Cloning into 'x'...\nReceiving obj");
    reader.feed("ects:  10% (1/10)\rReceiving objects:  20% (2/10)\r");
    // These lines are no progress, so they are kept for an error text. Blanks around them are
    // trimmed and blank lines are not counted. With the first and the last message there are ten,
    // of which the last five remain: warnings 5 to 8 and the fatal line.
    for (int i = 1; i <= 8; ++i)
        reader.feed(fmt::format("  warning {}  \n\n   \r", i));
    reader.feed("Resolving deltas: 100% (3/3), done.\nfatal: the end");
    // The fatal line has no line ending, so it stays in the reader until this call hands it over.
    reader.finish();
    EXPECT_EQ(seen, (std::vector<std::string> { "Receiving objects 10 12", "Receiving objects 20 20", "Resolving deltas 100 95" }));
    EXPECT_EQ(reader.error_text(), "warning 5\nwarning 6\nwarning 7\nwarning 8\nfatal: the end");
}

TEST_F(CloneTest, ClonesThroughGitWhenGhGivesNoCloneReportingProgressInOrder)
{
    gh_not_signed_in();
    std::vector<CloneProgress> reports;
    auto cloned = clone(request(), &reports);
    ASSERT_TRUE(cloned) << cloned.error().message;
    EXPECT_EQ(*cloned, (parent / "src").string());
    EXPECT_EQ(read_file(parent / "src/f.txt"), read_file(source.path() / "f.txt"));
    // The hidden folder that was filled during the clone is gone, and just the finished one is
    // there.
    EXPECT_EQ(names_in(parent), (std::vector<std::string> { "src" }));

    ASSERT_FALSE(reports.empty());
    // Phases come in the order git works through them, each phase's percentage never going back.
    std::vector<std::string> order;
    // Notes a phase when it differs from the one before and compares percentages within a phase
    // only, since each phase starts again from a low value. The first report takes the first
    // branch because order is empty, so i - 1 is not used at 0.
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (order.empty() || order.back() != reports[i].phase)
            order.push_back(reports[i].phase);
        else
            EXPECT_GE(reports[i].pct, reports[i - 1].pct);
    }
    std::vector<std::string> const table { "Enumerating objects", "Counting objects", "Compressing objects", "Receiving objects",
        "Resolving deltas", "Updating files" };
    // Positions in the table must rise strictly: a phase may be left out, but none may come back
    // after another has started.
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(std::ranges::find(table, order[i - 1]), std::ranges::find(table, order[i])) << order[i];
    // Git counts up in "Enumerating objects" without a percentage, so that phase gives no report
    // and counting comes first.
    EXPECT_EQ(order.front(), "Counting objects");
    EXPECT_EQ(order.back(), "Resolving deltas");
    EXPECT_EQ(reports.back().pct, 100);
    // Git shows "Updating files" only when the checkout takes a while. In this small clone the
    // reports end with the deltas, at 95 and not at 100.
    EXPECT_EQ(reports.back().overall, 95);

    // gh was asked first, with the clone's own folder beside the destination.
    auto calls = gh.calls();
    ASSERT_EQ(calls.size(), 1u);
    // Checked before the arguments are read by index. What stands after "--" is passed on by gh to
    // git clone, which is how --progress gets there.
    ASSERT_EQ(calls[0].args.size(), 6u);
    EXPECT_EQ(calls[0].args[0], "repo");
    EXPECT_EQ(calls[0].args[1], "clone");
    EXPECT_EQ(calls[0].args[2], url);
    // A folder in the same parent is on the same file system as the destination, so a finished
    // clone can be moved into place by a rename.
    EXPECT_EQ(fs::path(calls[0].args[3]).parent_path(), parent);
    EXPECT_TRUE(fs::path(calls[0].args[3]).filename().string().starts_with(".src.clone-")) << calls[0].args[3];
    EXPECT_EQ(calls[0].args[4], "--");
    EXPECT_EQ(calls[0].args[5], "--progress");
}

TEST_F(CloneTest, GitGetsTheUrlAfterTheEndOfOptions)
{
    gh_not_signed_in();
    StandInGh git("git");
    git.answer({ .script = "exec /usr/bin/git \"$@\"" });
    auto cloned = clone(request("via-git"));
    ASSERT_TRUE(cloned) << cloned.error().message;
    auto calls = git.calls();
    ASSERT_EQ(calls.size(), 1u);
    auto const& args = calls[0].args;
    ASSERT_EQ(args.size(), 7u);
    // The -c setting has to come before the subcommand. After "--" git takes what follows as the
    // URL and the folder, whatever they begin with.
    EXPECT_EQ((std::vector<std::string>(args.begin(), args.begin() + 5)),
        (std::vector<std::string> { "-c", "core.fsmonitor=false", "clone", "--progress", "--" }));
    EXPECT_EQ(args[5], url);
    EXPECT_TRUE(fs::path(args[6]).filename().string().starts_with(".via-git.clone-"));
}

TEST_F(CloneTest, AGhCloneIsKeptWithoutAskingGit)
{
    // In gh's arguments the third is the URL and the fourth the folder, so the script makes a real
    // clone where gh would. The text on stderr does not count as a failure, since the exit code is
    // 0.
    gh.answer({ .err = "Cloning into...\n", .script = "/usr/bin/git clone -q \"$3\" \"$4\" || exit 1" });
    auto cloned = clone(request("by-gh"));
    ASSERT_TRUE(cloned) << cloned.error().message;
    EXPECT_TRUE(fs::exists(parent / "by-gh/g6.txt"));
    EXPECT_EQ(gh.calls().size(), 1u);
}

TEST_F(CloneTest, NameOverridesAndLocations)
{
    // An override goes through the same cleaning as a name taken from a URL, and leading dashes
    // are removed as well. "..." and the accented letter leave nothing, which gives "repo". An
    // override of blanks counts as none, so the name comes from the URL.
    struct Case {
        std::optional<std::string> name;
        std::string folder;
    } const cases[] = {
        { "  my proj  ", "myproj" },
        { "--new name!", "newname" },
        { "...", "repo" },
        { "\u00fc", "repo" },
        { "   ", "src" },
    };
    for (auto const& c : cases) {
        // Each pass of the loop makes one clone and so uses up one answer of gh.
        gh_not_signed_in();
        auto cloned = clone(request(c.name));
        ASSERT_TRUE(cloned) << cloned.error().message;
        EXPECT_EQ(*cloned, (parent / c.folder).string());
        // Two of the cases end in the folder "repo". Without the removal the second would be
        // refused because its folder exists.
        fs::remove_all(parent / c.folder);
    }

    // The location is trimmed before it is checked, and the message shows the trimmed text. A
    // location given by the caller must already exist; it is not created.
    struct Refusal {
        std::string parent;
        std::string error;
    } const refusals[] = {
        { "projects", "the clone location must be an absolute folder: projects" },
        { "  relative/x ", "the clone location must be an absolute folder: relative/x" },
        { (parent / "missing").string(), "the clone location does not exist: " + (parent / "missing").string() },
    };
    for (auto const& c : refusals) {
        auto refused = clone({ url, c.parent, std::nullopt, false });
        EXPECT_EQ(refused ? "(cloned)" : refused.error().message, c.error);
    }
    for (auto const& bad : { "owner/repo", "-oProxyCommand=x", "ftp://host/x" }) {
        auto refused = clone({ bad, parent.string(), std::nullopt, false });
        EXPECT_EQ(refused ? "(cloned)" : refused.error().message, fmt::format("invalid repository URL: {}", bad));
    }
    // Five names were cloned, so the refused locations and URLs stopped before gh was run.
    EXPECT_TRUE(gh.calls().size() == 5u);
}

TEST_F(CloneTest, TheDefaultLocation)
{
    auto repos = m_home.path() / ".nestrel/ostley/repos";
    gh_not_signed_in();
    // No location is given, so the default below the private home folder is used. Unlike a given
    // location, it is created when missing.
    auto cloned = clone({ url, std::nullopt, std::nullopt, false });
    ASSERT_TRUE(cloned) << cloned.error().message;
    EXPECT_EQ(*cloned, (repos / "src").string());

    // A relative folder in the settings is passed over; the variable is used when absolute.
    write_file(m_home.path() / ".nestrel/ostley/settings.json", R"({"repos_dir":"relative/repos"})");
    auto from_env = m_places.path() / "env-repos";
    {
        // The blanks around the path are trimmed before the check that it is absolute.
        ScopedEnv variable("NESTREL_REPOS_DIR", " " + from_env.string() + " ");
        EXPECT_EQ(default_clone_folder(), from_env);
        // The doubled braces are how fmt writes a single brace. The variable is still set here, so
        // the next check shows that an absolute folder in the settings wins over it.
        write_file(m_home.path() / ".nestrel/ostley/settings.json", fmt::format(R"({{"repos_dir":" {} "}})", (m_places.path() / "set").string()));
        EXPECT_EQ(default_clone_folder(), m_places.path() / "set");
    }
    // With the settings gone and the variable relative, neither can be used, and the folder below
    // the home folder is the last choice.
    ScopedEnv relative("NESTREL_REPOS_DIR", "relative");
    std::filesystem::remove(m_home.path() / ".nestrel/ostley/settings.json");
    EXPECT_EQ(default_clone_folder(), repos);
}

TEST_F(CloneTest, AnExistingFolderIsKeptUnlessOverwriteReplacesItWhole)
{
    write_file(parent / "src/mine.txt", "my work\n");
    auto target = (parent / "src").string();
    auto refused = clone(request());
    // The text starts with a marker and the path, which sets an existing folder apart from other
    // failures. The sentence for the user follows after the colon.
    EXPECT_EQ(refused ? "(cloned)" : refused.error().message,
        fmt::format("EXISTS:{0}:a folder already exists at {0} \u2014 open it, re-clone over it, or clone under a new name", target));
    // The folder is looked for first, so a refused clone starts no process.
    EXPECT_TRUE(gh.calls().empty());

    gh_not_signed_in();
    // The second argument asks for overwriting. The old folder is replaced and not merged, so
    // mine.txt is gone afterwards, and neither the hidden folder nor the old one remains under
    // another name.
    auto replaced = clone(request(std::nullopt, true));
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_FALSE(fs::exists(parent / "src/mine.txt"));
    EXPECT_TRUE(fs::exists(parent / "src/g6.txt"));
    EXPECT_EQ(names_in(parent), (std::vector<std::string> { "src" }));
}

TEST_F(CloneTest, AFailedCloneLeavesTheOldFolderAsItWasAndNoHalfClone)
{
    write_file(parent / "src/mine.txt", "my work\n");
    // There is no repository at this path, so git, tried after gh, fails as well.
    url = "file://" + (m_places.path() / "no-such.git").string();
    gh_not_signed_in();
    auto failed = clone({ url, parent.string(), "src", true });
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("does not appear to be a git repository"), std::string::npos) << failed.error().message;
    // The hidden folder is an inner detail, so its name must not reach the user through git's
    // message.
    EXPECT_EQ(failed.error().message.find(".clone-"), std::string::npos) << failed.error().message;
    EXPECT_EQ(read_file(parent / "src/mine.txt"), "my work\n");
    EXPECT_EQ(names_in(parent), (std::vector<std::string> { "src" }));
}

TEST_F(CloneTest, ACancelledCloneEndsItsChildAndLeavesNothing)
{
    // gh starts filling the folder, then hangs as on a stalled network.
    gh.answer({ .script = "mkdir -p \"$4\"; echo half > \"$4/partial\"; echo $$ > \"" + (m_places.path() / "gh.pid").string()
            + "\"; echo 'Receiving objects:  10% (1/10)' >&2; exec sleep 60" });
    write_file(parent / "src/mine.txt", "my work\n");
    std::stop_source stop;
    std::vector<CloneProgress> reports;
    // Waits for the pid file, so the stop comes while the child runs, and then a little longer so
    // that its progress line can be read. The thread is declared after the stop source and joined
    // before that is destroyed.
    std::jthread canceller([&] {
        while (!fs::exists(m_places.path() / "gh.pid"))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    auto cancelled = clone(request(std::nullopt, true), &reports, stop.get_token());
    // The script sleeps for 60 seconds, so returning within 20 shows that the stop ended the child
    // and did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(cancelled ? "(cloned)" : cancelled.error().message, "the clone was cancelled");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].phase, "Receiving objects");
    EXPECT_EQ(names_in(parent), (std::vector<std::string> { "src" }));
    EXPECT_EQ(read_file(parent / "src/mine.txt"), "my work\n");
    auto pid = std::stoi(read_file(m_places.path() / "gh.pid"));
    // Signal 0 sends nothing and just tests whether the process exists. The script used exec, so
    // the pid it wrote is that of the sleep itself. An ended child that nobody has waited for
    // would still count as existing.
    EXPECT_NE(::kill(pid, 0), 0) << "the stand-in gh still runs";
    EXPECT_EQ(gh.calls().size(), 1u) << "git must not be tried after a stop";
}

TEST_F(CloneTest, CloneCancelStopsOnlyTheClonesOfItsUrlAndTheirHalfFolderGoes)
{
    gh.answer({ .script = "mkdir -p \"$4\"; echo half > \"$4/partial\"; echo $$ > \"" + (m_places.path() / "gh.pid").string()
            + "\"; echo 'Receiving objects:  10% (1/10)' >&2; exec sleep 60" });
    TableShell shell;
    // Both commands reach the running clones through this object, so it must be in the shell's
    // state before either runs.
    ASSERT_TRUE(shell.state().manage(std::make_shared<CloneRuns>(), "worktrees::CloneRuns"));
    auto args = json::write_compact(json::Value(json::Object { { "url", url }, { "parent", parent.string() } }));
    std::optional<commands::Reply> reply;
    // clone_repo returns when the clone has ended, so it needs a thread of its own while this one
    // cancels it.
    std::jthread cloning([&] { reply = commands::run_now(shell, "clone_repo", args); });
    // The pid file shows that the clone has got as far as running gh. A cancel sent earlier could
    // find nothing to stop.
    while (!fs::exists(m_places.path() / "gh.pid"))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The answer tells whether a clone was stopped: false for a URL that nobody is cloning, true
    // for the running one.
    auto other = commands::run_now(shell, "clone_cancel", json::write_compact(json::Value(json::Object { { "url", url + "-other" } })));
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(*other, "false");
    auto cancelled = commands::run_now(shell, "clone_cancel", json::write_compact(json::Value(json::Object { { "url", url } })));
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_EQ(*cancelled, "true");
    // The reply is written by the other thread, so it may be read only after the join.
    cloning.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply ? std::string("(cloned)") : reply->error(), "the clone was cancelled");
    EXPECT_TRUE(names_in(parent).empty()) << "a half clone was left behind";
    EXPECT_EQ(gh.calls().size(), 1u) << "git must not be tried after a cancel";
}

TEST_F(CloneTest, KilledInTheMiddleOfAnOverwriteTheOldFolderStaysWhole)
{
    write_file(parent / "src/mine.txt", "my work\n");
    write_file(parent / "src/deep/more.txt", "more\n");
    // The stand-in's pid appears whole, through a rename: read the moment the file appears, a file
    // written in place can still be empty.
    auto started = (m_places.path() / "started").string();
    gh.answer({ .script = "mkdir -p \"$4\"; echo half > \"$4/partial\"; echo $$ > \"" + started + ".tmp\"; mv \"" + started
            + ".tmp\" \"" + started + "\"; exec sleep 60" });
    auto args = json::write_compact(json::Value(json::Object {
        { "url", url }, { "parent", parent.string() }, { "overwrite", true } }));
    platform::SpawnSpec spec { .program = OSTLEY_INVOKE, .args = { "clone_repo", args }, .env = platform::current_environment() };
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto child = platform::spawn(spec);
    ASSERT_TRUE(child) << child.error().message;
    // Waits for up to 3000 times 20 milliseconds, one minute, and goes on as soon as the file is
    // there.
    for (int i = 0; i < 3000 && !fs::exists(m_places.path() / "started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(m_places.path() / "started"));
    ::kill(child->pid(), SIGKILL);
    (void)child->wait();
    // The stand-in, a child of the killed process, lives on in a process group of its own.
    ::kill(std::stoi(read_file(m_places.path() / "started")), SIGKILL);
    // The killed process had no chance to clean up or put anything back. The old files can be
    // whole only because the clone leaves them alone until the new folder is complete.
    EXPECT_EQ(read_file(parent / "src/mine.txt"), "my work\n");
    EXPECT_EQ(read_file(parent / "src/deep/more.txt"), "more\n");
    EXPECT_FALSE(fs::exists(parent / "src/partial"));
}

TEST_F(CloneTest, ClonesFromAGitDaemonOnLoopback)
{
    // A free port: bound, read, and released for the daemon.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which makes bind choose a free one; getsockname then writes the chosen
    // port back into this same address.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    // The port is stored in network byte order and has to be turned into the machine's own before
    // it is printed.
    int port = ntohs(address.sin_port);
    ::close(probe);

    // The base path makes the URL's /src.git lead to the bare repository in the temporary folder.
    // --export-all serves it without the marker file that the daemon otherwise asks for.
    platform::SpawnSpec spec { .program = "git",
        .args = { "daemon", "--listen=127.0.0.1", fmt::format("--port={}", port), "--export-all", "--reuseaddr",
            fmt::format("--base-path={}", m_places.path().string()), m_places.path().string() },
        .env = platform::current_environment() };
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto daemon = platform::spawn(spec);
    ASSERT_TRUE(daemon) << daemon.error().message;
    // Ends the daemon on every way out of the test, including a failed ASSERT, which returns
    // early. It is declared after the child it refers to and so runs before that is destroyed.
    struct Stop {
        platform::Child& child;
        ~Stop()
        {
            child.kill_tree();
            (void)child.wait();
        }
    } stop_daemon { *daemon };
    // Wait until it answers.
    bool listening = false;
    // Tries for up to 200 times 25 milliseconds, five seconds. Each try takes a new socket, since
    // one whose connect has failed cannot be relied on for another.
    for (int i = 0; i < 200 && !listening; ++i) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        listening = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(s);
        if (!listening)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(listening);

    gh_not_signed_in();
    std::vector<std::string> events;
    // Keeps the payloads of progress events and drops the other events.
    TableShell shell([&](std::string_view, std::string_view event, std::string_view payload) {
        if (event == "clone-progress")
            events.push_back(std::string(payload));
    });
    ASSERT_TRUE(shell.state().manage(std::make_shared<CloneRuns>(), "worktrees::CloneRuns"));
    auto daemon_url = fmt::format("git://127.0.0.1:{}/src.git", port);
    // The two optional arguments are sent as null, which has to mean the same as leaving them out.
    auto args = json::write_compact(json::Value(json::Object {
        { "url", daemon_url }, { "parent", parent.string() }, { "nameOverride", nullptr }, { "overwrite", nullptr } }));
    auto reply = commands::run_now(shell, "clone_repo", args);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, json::write_compact(json::Value((parent / "src").string())));
    ASSERT_FALSE(events.empty());
    // The payload names its URL, so a listener can tell the progress of several clones apart.
    EXPECT_EQ(events.back(), fmt::format(R"({{"overall":95,"pct":100,"phase":"Resolving deltas","url":"{}"}})", daemon_url));
    for (auto const& event : events)
        EXPECT_TRUE(event.starts_with(R"({"overall":)") && event.ends_with(fmt::format(R"("url":"{}"}})", daemon_url))) << event;
}

namespace {

// A `clone_repo` run through the real dispatcher in a process of its own, killed (SIGKILL, with the
// stand-in gh it started) while gh has begun to fill the fresh folder.
void clone_killed_midway(StandInGh& gh, fs::path const& places, std::string const& url, fs::path const& parent)
{
    auto started = places / "started";
    // This helper is called twice in one test. A file left from the first call would end the wait
    // at once and hand over an old pid.
    fs::remove(started);
    gh.answer({ .script = "mkdir -p \"$4\"; echo half > \"$4/partial\"; echo $$ > \"" + started.string() + "\"; exec sleep 60" });
    auto args = json::write_compact(json::Value(json::Object { { "url", url }, { "parent", parent.string() } }));
    platform::SpawnSpec spec { .program = OSTLEY_INVOKE, .args = { "clone_repo", args }, .env = platform::current_environment() };
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto child = platform::spawn(spec);
    // A failed ASSERT in a helper returns from the helper alone, so the caller checks afterwards
    // that something was left behind.
    ASSERT_TRUE(child) << child.error().message;
    // Waits for up to 500 times 20 milliseconds, ten seconds.
    for (int i = 0; i < 500 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(started));
    ::kill(child->pid(), SIGKILL);
    (void)child->wait();
    ::kill(std::stoi(read_file(started)), SIGKILL);
}

// Goes by the name alone, so it also counts the folder that the test planted itself.
std::vector<std::string> clone_leftovers_in(fs::path const& parent)
{
    std::vector<std::string> names;
    for (auto const& name : names_in(parent))
        if (name.starts_with(".src.clone-"))
            names.push_back(name);
    return names;
}

}

TEST_F(CloneTest, WhatAKilledCloneLeftIsRemovedByTheNextCloneAndTheDailyPassAndNothingElse)
{
    // Of the same shape but not of this program's making: a folder nobody noted.
    write_file(parent / ".src.clone-0badc0de/theirs.txt", "not ours\n");

    clone_killed_midway(gh, m_places.path(), url, parent);
    // Two folders match: the planted one and the one from the killed clone.
    ASSERT_EQ(clone_leftovers_in(parent).size(), 2u) << "the killed clone left its fresh folder";
    gh_not_signed_in();
    // The new clone has another name but the same parent, and that is enough to have the leftover
    // there removed. The planted folder has the right shape of name but no note, so it stays.
    auto next = clone(request("other"));
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(names_in(parent), (std::vector<std::string> { ".src.clone-0badc0de", "other" }));
    EXPECT_EQ(read_file(parent / ".src.clone-0badc0de/theirs.txt"), "not ours\n");

    clone_killed_midway(gh, m_places.path(), url, parent);
    ASSERT_EQ(clone_leftovers_in(parent).size(), 2u);
    // Without a parent, leftovers are looked for by their notes wherever they lie. The result is
    // the number of folders removed: one, as the planted folder is not counted.
    EXPECT_EQ(remove_clone_leftovers(std::nullopt), 1u);
    EXPECT_EQ(names_in(parent), (std::vector<std::string> { ".src.clone-0badc0de", "other" }));
    EXPECT_TRUE(names_in(m_home.path() / ".nestrel/ostley/clones").empty()) << "no note outlives its folder";
}

TEST_F(CloneTest, ALiveClonesFolderIsNeverTakenForALeftover)
{
    auto fresh = parent / ".src.clone-0123abcd";
    write_file(fresh / "partial", "half\n");
    // The note is made by this test's process, which is still running, so the folder belongs to a
    // live clone. With the note alone and no look at its owner, the half-filled folder would be
    // deleted under a running clone.
    ASSERT_TRUE(note_clone_in_progress(fresh));
    EXPECT_EQ(remove_clone_leftovers(parent), 0u);
    EXPECT_TRUE(fs::exists(fresh / "partial"));
    // Takes the note back, as a clone does when it is finished with its folder.
    forget_clone_in_progress(fresh);
}

TEST_F(CloneTest, GitsRefusalComesAfterASentenceOfTheProgramsOwn)
{
    // Has to be set before request() is called, which copies the URL into the request.
    url = "file://" + (m_places.path() / "no-such.git").string();
    gh_not_signed_in();
    auto failed = clone(request("src"));
    ASSERT_FALSE(failed);
    // One line of git's output is kept, without its "fatal: " prefix, behind a sentence that names
    // the URL.
    EXPECT_EQ(failed.error().message,
        fmt::format("Vemra couldn't clone {}. git said: '{}' does not appear to be a git repository", url, (m_places.path() / "no-such.git").string()));
}
