#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/json.h"
#include "platform/crypto.h"
#include "signin/credential_store.h"
#include "support/git_repo.h"
#include "support/http_stub.h"
#include "support/scoped_env.h"
#include "support/stand_in_gh.h"
#include "support/temp_folder.h"
#include "worktrees/review.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ostley;
using namespace ostley::worktrees;
using ostley::testing::GhAnswer;
using ostley::testing::GitRepo;
using ostley::testing::HttpStub;
using ostley::testing::StandInGh;
using ostley::testing::StubResponse;

namespace {

namespace fs = std::filesystem;

// The service's stand-in on loopback with the stored credentials pointing at it, and a stand-in gh.
class ReviewTest : public ::testing::Test {
protected:
    ReviewTest()
        : m_home_env("HOME", m_home.path().string())
    {
        signin::set_credentials_cache(signin::GatewayCredentials { "vmr_reviewkey0123456789", stub.url() });
        stub.route("POST", "/v1/review", { .status = 200, .body = R"({"conclusion":"pass","findings":[]})" });
    }
    ~ReviewTest() override { signin::set_credentials_cache(std::nullopt); }

    std::string run(std::string_view name, json::Value args)
    {
        auto reply = commands::run_now(shell, name, json::write_compact(args));
        return reply ? *reply : "error: " + reply.error();
    }

    // The body the service received last, parsed.
    json::Value posted() const
    {
        auto requests = stub.requests();
        EXPECT_FALSE(requests.empty());
        if (requests.empty())
            return {};
        EXPECT_EQ(requests.back().header("authorization"), "Bearer vmr_reviewkey0123456789");
        EXPECT_EQ(requests.back().header("content-encoding"), "gzip");
        auto value = json::parse(requests.back().body);
        EXPECT_TRUE(value) << requests.back().body;
        return value ? *value : json::Value();
    }

    TempFolder m_home;
    ScopedEnv m_home_env;
    HttpStub stub;
    StandInGh gh;
    AppShell shell;
};

json::Value object(json::Object members)
{
    return json::Value(std::move(members));
}

std::string request_text(std::string_view name, std::string_view branch, std::string_view head, std::string_view base,
    std::string_view diff, std::vector<ChangedFile> const& files, std::string_view lineage)
{
    return build_review_request(name, branch, head, base, diff, files, lineage);
}

std::vector<std::string> changed_paths(json::Value const& request)
{
    std::vector<std::string> paths;
    if (auto const* files = request.find("changed_files"))
        for (auto const& file : files->as_array())
            paths.push_back(file.find("path")->as_string());
    return paths;
}

std::string member(json::Value const& value, std::string_view key)
{
    auto const* found = value.find(key);
    return found && found->is_string() ? found->as_string() : "(missing)";
}

}

TEST(ReviewText, RequestFormAndUtilities)
{
    EXPECT_EQ(request_text("acme/widgets", "main", "h1", "b1", "diff --git", { { "a.txt", "A\n" }, { "b/c.md", "C" } }, "ostley review-url x"),
        R"({"base_sha":"b1","changed_files":[{"full_source":"A\n","path":"a.txt"},{"full_source":"C","path":"b/c.md"}],"diff":"diff --git",)"
        R"("head_sha":"h1","mechanical":{"findings":[],"gate":"pass"},"provenance":{"command_lineage":["ostley review-url x"],)"
        R"("commit_sha":"h1","runner":"nestrel-ostley"},"repo":{"default_branch":"main","name":"acme/widgets"},"schema_version":"1"})");
    EXPECT_EQ(request_text("r", "main", "h", "b", "", {}, "l").find(R"("changed_files":[])"), 16u);

    struct Digits {
        std::string_view text, digits;
    } const digits[] = { { "123abc", "123" }, { "42#issue", "42" }, { "abc", "" }, { "", "" }, { "\u0663\u0664", "" }, { "7", "7" } };
    for (auto const& c : digits)
        EXPECT_EQ(leading_digits(c.text), c.digits) << c.text;
    struct Blank {
        std::string_view text, stripped;
    } const blanks[] = {
        { "a b\tc\r\nd e", "abcde" },
        { "  \u00a0 \u00a0", "" },
        { "QUJD\nREVG\n", "QUJDREVG" },
        { "x\u2028y\u3000z\u0085", "xyz" },
    };
    for (auto const& c : blanks)
        EXPECT_EQ(strip_whitespace(c.text), c.stripped) << c.text;
}

TEST_F(ReviewTest, APullRequestByNumberPostsItsDiff)
{
    GitRepo repo;
    gh.answer({ .out = "diff --git a/x b/x\n+new\n" });
    auto reply = run("review_pr", object({ { "cwd", repo.text() }, { "number", 42 } }));
    EXPECT_EQ(reply, json::write_compact(json::Value(R"({"conclusion":"pass","findings":[]})")));
    auto calls = gh.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string> { "pr", "diff", "42" }));
    EXPECT_EQ(calls[0].cwd, repo.text());
    ASSERT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(stub.requests()[0].body,
        R"({"base_sha":"base","changed_files":[],"diff":"diff --git a/x b/x\n+new\n","head_sha":"pr-42","mechanical":{"findings":[],"gate":"pass"},)"
        R"~("provenance":{"command_lineage":["ostley review (PR #42)"],"commit_sha":"pr-42","runner":"nestrel-ostley"},)~"
        R"("repo":{"default_branch":"main","name":"peer-pr"},"schema_version":"1"})");
}

TEST_F(ReviewTest, PullRequestNumbersTheCommandLayerRefuses)
{
    GitRepo repo;
    for (auto const& number : { json::Value(-1), json::Value(4294967296ULL), json::Value(4.5), json::Value("7") })
        EXPECT_TRUE(run("review_pr", object({ { "cwd", repo.text() }, { "number", number } })).starts_with("error: invalid args `number`"))
            << json::write_compact(number);
    EXPECT_TRUE(gh.calls().empty());
    EXPECT_TRUE(stub.requests().empty());
    gh.answer({ .out = "d0" });
    gh.answer({ .out = "dmax" });
    EXPECT_FALSE(run("review_pr", object({ { "cwd", repo.text() }, { "number", 0 } })).starts_with("error"));
    EXPECT_FALSE(run("review_pr", object({ { "cwd", repo.text() }, { "number", 4294967295ULL } })).starts_with("error"));
    EXPECT_EQ(member(posted(), "head_sha"), "pr-4294967295");
    EXPECT_EQ(gh.calls().at(0).args.at(2), "0");
}

TEST_F(ReviewTest, FailuresOfGhAndOfTheService)
{
    GitRepo repo;
    gh.answer({ .err = "\n  no pull requests found for branch \"main\"  \n", .code = 1 });
    EXPECT_EQ(run("review_pr", object({ { "cwd", repo.text() }, { "number", 3 } })),
        "error: no pull requests found for branch \"main\"");
    EXPECT_TRUE(stub.requests().empty());

    stub.route("POST", "/v1/review", { .status = 502, .body = "bad gateway" });
    gh.answer({ .out = "d" });
    EXPECT_EQ(run("review_pr", object({ { "cwd", repo.text() }, { "number", 3 } })), "error: gateway 502: bad gateway");
    stub.route("POST", "/v1/review", { .status = 200, .body = "" });
    gh.answer({ .out = "d" });
    EXPECT_EQ(run("review_pr", object({ { "cwd", repo.text() }, { "number", 3 } })), R"("")");
}

TEST_F(ReviewTest, PullRequestLinksAreReadAndRebuilt)
{
    struct Case {
        std::string link;
        std::string error; // empty: reviewed as acme/widgets #7
    } const cases[] = {
        { "https://github.com/acme/widgets/pull/7", "" },
        { "github.com/acme/widgets/pull/7", "" },
        { "  https://github.com/acme/widgets/pull/7/files  ", "" },
        { "https://github.com/acme/widgets/pull/7#issuecomment-1", "" },
        { "https://www.github.com/acme/widgets/pull/7?x=1", "" },
        { "https://gitlab.com/acme/widgets/pull/7", "That isn't a GitHub link: paste the address of a pull request on github.com." },
        { "https://github.com/acme/widgets/issues/7", "That isn't a pull request link: it should read github.com/owner/repo/pull/<number>." },
        { "https://github.com/acme/widgets", "That isn't a pull request link: it should read github.com/owner/repo/pull/<number>." },
        { "https://github.com//widgets/pull/7", "malformed owner/repo in URL" },
        { "https://github.com/../widgets/pull/7", "malformed owner/repo in URL" },
        { "https://github.com/acme/wid%2Fgets/pull/7", "malformed owner/repo in URL" },
        { "https://github.com/acme/widgets/pull/abc", "no PR number in URL" },
        { "https://github.com/acme/widgets/pull/99999999999", "no PR number in URL" },
    };
    for (auto const& c : cases) {
        auto before = gh.calls().size();
        if (c.error.empty()) {
            gh.answer({ .out = "diff --git" });
            gh.answer({ .out = R"({"files":[],"baseRefName":"main","headRefName":"fix"})" });
        }
        auto built = review_from_pr_url(c.link);
        if (!c.error.empty()) {
            EXPECT_EQ(built ? "(built)" : built.error().message, c.error) << c.link;
            EXPECT_EQ(gh.calls().size(), before) << c.link;
            continue;
        }
        ASSERT_TRUE(built) << c.link << ": " << built.error().message;
        auto calls = gh.calls();
        ASSERT_EQ(calls.size(), before + 2);
        EXPECT_EQ(calls[before].args, (std::vector<std::string> { "pr", "diff", "https://github.com/acme/widgets/pull/7" }));
        EXPECT_EQ(calls[before + 1].args,
            (std::vector<std::string> { "pr", "view", "https://github.com/acme/widgets/pull/7", "--json",
                "files,baseRefName,headRefName,headRepositoryOwner,headRepository" }));
        auto request = json::parse(*built);
        ASSERT_TRUE(request);
        EXPECT_EQ(member(*request->find("repo"), "name"), "acme/widgets");
        EXPECT_EQ(request->find("provenance")->find("command_lineage")->as_array().at(0).as_string(), "ostley review-url " + c.link);
    }
}

TEST_F(ReviewTest, APullRequestsFilesAreFetchedSafelyFromItsHeadRepository)
{
    auto encoded = [](std::string_view text) {
        auto base64 = platform::base64_encode(text);
        // GitHub breaks its base64 into lines.
        std::string lines;
        for (std::size_t at = 0; at < base64.size(); at += 60)
            lines += base64.substr(at, 60) + "\n";
        return lines;
    };
    gh.answer({ .out = "diff --git a/src/a.txt b/src/a.txt\n" });
    gh.answer({ .out = R"({"files":[{"path":"src/a.txt"},{"path":"dir with space/b?#.md"},{"path":"../../etc/passwd"},)"
                       R"({"path":"bin.dat"},{"path":"big.txt"},{"additions":3},{"path":"gone.txt"}],)"
                       R"("baseRefName":"develop","headRefName":"-feature&x=1","headRepositoryOwner":{"login":"fork-owner"},)"
                       R"("headRepository":{"name":"widgets"}})" });
    gh.answer({ .out = encoded("A file\n") });
    gh.answer({ .out = encoded("B \u00fc\n") });
    gh.answer({ .out = encoded(std::string("\xff\xfe\x00", 3)) });
    gh.answer({ .out = encoded(std::string(200'001, 'x')) });
    gh.answer({ .err = "Not Found (HTTP 404)", .code = 1 });

    auto reply = run("review_url", object({ { "url", "https://github.com/acme/widgets/pull/12" } }));
    EXPECT_FALSE(reply.starts_with("error")) << reply;
    auto calls = gh.calls();
    ASSERT_EQ(calls.size(), 7u);
    auto api = [](std::string path) {
        return std::vector<std::string> { "api", "--method", "GET", "repos/fork-owner/widgets/contents/" + path, "-f", "ref=-feature&x=1",
            "--jq", ".content" };
    };
    EXPECT_EQ(calls[2].args, api("src/a.txt"));
    EXPECT_EQ(calls[3].args, api("dir%20with%20space/b%3F%23.md"));
    EXPECT_EQ(calls[4].args, api("bin.dat"));
    EXPECT_EQ(calls[5].args, api("big.txt"));
    EXPECT_EQ(calls[6].args, api("gone.txt"));

    auto request = posted();
    EXPECT_EQ(changed_paths(request), (std::vector<std::string> { "src/a.txt", "dir with space/b?#.md" }));
    EXPECT_EQ(member(request.find("changed_files")->as_array().at(1), "full_source"), "B \u00fc\n");
    EXPECT_EQ(member(request, "base_sha"), "develop");
    EXPECT_EQ(member(request, "head_sha"), "-feature&x=1");
    EXPECT_EQ(member(*request.find("repo"), "default_branch"), "develop");
    EXPECT_EQ(member(*request.find("repo"), "name"), "acme/widgets");
    EXPECT_EQ(member(request, "diff"), "diff --git a/src/a.txt b/src/a.txt\n");
}

TEST_F(ReviewTest, FactsGhLeavesOutFallBack)
{
    gh.answer({ .out = "d" });
    gh.answer({ .out = R"({"files":[{"path":"a"}],"headRepositoryOwner":{"login":"x"}})" });
    gh.answer({ .out = platform::base64_encode("text") });
    auto built = review_from_pr_url("https://github.com/acme/widgets/pull/3");
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ(gh.calls().at(2).args.at(3), "repos/acme/widgets/contents/a");
    EXPECT_EQ(gh.calls().at(2).args.at(5), "ref=pr-head");
    auto request = json::parse(*built);
    EXPECT_EQ(member(*request, "base_sha"), "main");
    EXPECT_EQ(member(*request, "head_sha"), "pr-head");

    gh.answer({ .out = "d" });
    gh.answer({ .out = "not json" });
    auto unreadable = review_from_pr_url("https://github.com/acme/widgets/pull/3");
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().message.find("line 1 column") != std::string::npos) << unreadable.error().message;
}

TEST_F(ReviewTest, TheWorkOfAFolderIsSentWithoutFollowingLinks)
{
    GitRepo repo;
    auto main_commit = repo.git_ok({ "rev-parse", "HEAD" });
    repo.git_ok({ "checkout", "-q", "-b", "work" });
    fs::create_directories(m_home.path() / ".ssh");
    std::ofstream(m_home.path() / ".ssh/id_ed25519") << "PRIVATE KEY\n";
    repo.write("a.txt", "committed change\n");
    repo.write("caf\u00e9.txt", "non-ASCII name\n");
    repo.write("sub/inner.txt", "in a sub folder\n");
    repo.write("big.txt", std::string(200'001, 'x'));
    repo.write("bin.dat", std::string("\x00\xff\x01", 3));
    fs::create_symlink(m_home.path() / ".ssh/id_ed25519", repo.path() / "leak");
    fs::create_symlink(m_home.path() / ".ssh", repo.path() / "sshdir");
    repo.write("through/x", "x");
    repo.commit_all("work");
    auto head = repo.git_ok({ "rev-parse", "HEAD" });
    repo.write("README.md", "uncommitted\n");

    // Started from a sub folder: the paths git gives are the top folder's.
    auto built = review_working_tree(repo.text() + "/sub");
    ASSERT_TRUE(built) << built.error().message;
    auto request = json::parse(*built);
    ASSERT_TRUE(request);
    EXPECT_EQ(changed_paths(*request), (std::vector<std::string> { "a.txt", "caf\u00e9.txt", "sub/inner.txt", "through/x" }));
    EXPECT_EQ(built->find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(member(*request, "head_sha"), head);
    EXPECT_EQ(member(*request, "base_sha"), main_commit);
    EXPECT_EQ(member(*request->find("repo"), "default_branch"), "main");
    EXPECT_EQ(member(*request->find("repo"), "name"), repo.path().filename().string());
    auto diff = member(*request, "diff");
    auto working_at = diff.find("\ndiff --git a/README.md");
    ASSERT_NE(working_at, std::string::npos) << diff;
    EXPECT_NE(diff.find("+committed change"), std::string::npos);
    EXPECT_LT(diff.find("+committed change"), working_at);
    EXPECT_EQ(request->find("provenance")->find("command_lineage")->as_array().at(0).as_string(), "ostley review (working tree)");
}

TEST_F(ReviewTest, MissingFactsOfAFolderFallBack)
{
    GitRepo plain(GitRepo::Start::EmptyFolder);
    EXPECT_EQ(review_working_tree(plain.text()).error().message, "not a git repository");

    GitRepo empty(GitRepo::Start::NoCommits);
    auto unborn = json::parse(*review_working_tree(empty.text()));
    EXPECT_EQ(member(*unborn, "head_sha"), "0");
    EXPECT_EQ(member(*unborn, "base_sha"), "0");
    EXPECT_EQ(member(*unborn, "diff"), "");

    GitRepo single;
    single.git_ok({ "branch", "-M", "trunk" });
    auto head = single.git_ok({ "rev-parse", "HEAD" });
    single.write("README.md", "edited\n");
    auto lone = json::parse(*review_working_tree(single.text()));
    EXPECT_EQ(member(*lone, "base_sha"), head);
    EXPECT_TRUE(member(*lone, "diff").starts_with("\ndiff --git a/README.md")) << member(*lone, "diff");
    EXPECT_TRUE(changed_paths(*lone).empty());

    // With a second commit and still no main, the base is the commit before HEAD.
    auto first = head;
    single.commit_all("second");
    auto second = json::parse(*review_working_tree(single.text()));
    EXPECT_EQ(member(*second, "base_sha"), first);

    // The default branch is the one origin's HEAD names.
    single.git_ok({ "update-ref", "refs/remotes/origin/develop", first });
    single.git_ok({ "symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop" });
    single.git_ok({ "branch", "develop", first });
    auto with_origin = json::parse(*review_working_tree(single.text()));
    EXPECT_EQ(member(*with_origin->find("repo"), "default_branch"), "develop");
    EXPECT_EQ(member(*with_origin, "base_sha"), first);
}

TEST_F(ReviewTest, AFolderReviewIsPostedThroughTheCommand)
{
    GitRepo repo;
    repo.write("README.md", "changed\n");
    auto reply = run("review_diff", object({ { "cwd", repo.text() } }));
    EXPECT_EQ(reply, json::write_compact(json::Value(R"({"conclusion":"pass","findings":[]})")));
    EXPECT_EQ(member(posted(), "schema_version"), "1");
    EXPECT_EQ(run("review_diff", object({ { "cwd", m_home.path().string() } })), "error: not a git repository");
}

TEST_F(ReviewTest, OpenPullRequestsOrAnEmptyList)
{
    GitRepo repo;
    gh.answer({ .out = R"([{"number":5,"title":"Fix","author":{"login":"a"},"headRefName":"fix"}])" "\n" });
    EXPECT_EQ(run("list_prs", object({ { "cwd", repo.text() } })),
        json::write_compact(json::Value(R"([{"number":5,"title":"Fix","author":{"login":"a"},"headRefName":"fix"}])" "\n")));
    gh.answer({ .err = "no git remotes found", .code = 1 });
    EXPECT_EQ(run("list_prs", object({ { "cwd", repo.text() } })), R"("[]")");
    auto calls = gh.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string> { "pr", "list", "--json", "number,title,author,headRefName", "--limit", "30" }));
    EXPECT_EQ(calls[0].cwd, repo.text());
    EXPECT_EQ(list_open_prs(repo.text() + "/missing"), "[]");
}
