#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/json.h"
#include "support/git_repo.h"
#include "support/temp_folder.h"
#include "worktrees/origin_url.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::worktrees;
using ostley::testing::GitRepo;

TEST(OriginUrl, RemoteForms)
{
    std::string const web = "https://code.example.org/acme/widgets";
    std::string const host253 = fmt::format("{}.org", std::string(249, 'h'));
    std::string const owner100(100, 'o');
    struct Case {
        std::string remote;
        std::optional<std::string> url;
    } const cases[] = {
        { "https://code.example.org/acme/widgets.git", web },
        { "https://code.example.org/acme/widgets", web },
        { "https://code.example.org/acme/widgets/", web },
        { "https://code.example.org/acme/widgets.git//", web },
        { "git@code.example.org:acme/widgets.git", web },
        { "ssh://git@code.example.org:22/acme/widgets.git", web },
        { "git://code.example.org/acme/widgets", web },
        { "https://user:secret@code.example.org:8443/acme/widgets", web },
        { "https://GHE.Corp.example/Acme/Widgets", "https://GHE.Corp.example/Acme/Widgets" },
        { "git@github.com:o_w-n.er/re.po", "https://github.com/o_w-n.er/re.po" },
        { "https://h/acme/widgets.git.git", "https://h/acme/widgets.git" },
        { "https://h/acme/widgets.GIT", "https://h/acme/widgets.GIT" },
        { fmt::format("https://{}/a/b", host253), fmt::format("https://{}/a/b", host253) },
        { fmt::format("https://h{}/a/b", host253), std::nullopt },
        { fmt::format("https://h/{}/b", owner100), fmt::format("https://h/{}/b", owner100) },
        { fmt::format("https://h/o{}/b", owner100), std::nullopt },
        { "https://gitlab.example/group/sub/repo", std::nullopt },
        { "https://h/acme", std::nullopt },
        { "https://h", std::nullopt },
        { "https://h/acme//widgets", std::nullopt },
        { "https://h/acme/.git", std::nullopt },
        { "https://h/../widgets", std::nullopt },
        { "https://h/acme/..", std::nullopt },
        { "https://h/acme/wid%67ets", std::nullopt },
        { "https://h_x/acme/widgets", std::nullopt },
        { "code.example.org:acme/widgets", std::nullopt },
        { "git@code.example.org:/acme/widgets", std::nullopt },
        { "http://code.example.org/acme/widgets", std::nullopt },
        { "HTTPS://code.example.org/acme/widgets", std::nullopt },
        { "C:/repos/widgets", std::nullopt },
        { "/srv/git/widgets.git", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(web_url_of_remote(c.remote), c.url) << c.remote;
    EXPECT_TRUE(is_repo_segment("a_b.c-d"));
    EXPECT_FALSE(is_repo_segment(".."));
    EXPECT_FALSE(is_repo_segment(""));
}

TEST(OriginUrl, CommandsReadTheRepository)
{
    GitRepo repo;
    repo.write("sub/x.txt", "x");
    repo.commit_all("sub");
    TempFolder plain;
    AppShell shell;
    auto run = [&](std::string_view name, std::string const& cwd) {
        auto reply = commands::run_now(shell, name, json::write_compact(json::Value(json::Object { { "cwd", cwd } })));
        return reply ? *reply : "error: " + reply.error();
    };
    EXPECT_EQ(run("project_repo_url", repo.text()), "null");
    repo.git_ok({ "remote", "add", "origin", "git@github.com:acme/widgets.git" });
    EXPECT_EQ(run("project_repo_url", repo.text()), R"("https://github.com/acme/widgets")");
    EXPECT_EQ(run("project_repo_url", plain.path().string()), "null");
    EXPECT_EQ(run("project_repo_url", "/no/such/folder"), "null");

    auto name = repo.path().filename().string();
    EXPECT_EQ(run("repo_name", repo.text() + "/sub"), json::write_compact(json::Value(name)));
    EXPECT_EQ(run("repo_name", plain.path().string() + "/"), json::write_compact(json::Value(plain.path().filename().string())));
    EXPECT_EQ(run("repo_name", "/"), R"("project")");
    EXPECT_EQ(run("repo_name", "/no/such/widgets"), R"("widgets")");
}
