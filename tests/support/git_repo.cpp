#include "support/git_repo.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace ostley::testing {

namespace {

    std::filesystem::path make_private_folder(char const* pattern_name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / pattern_name).string();
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        return made ? std::filesystem::canonical(made) : std::filesystem::path();
    }

}

void isolate_git_config()
{
    static bool done = [] {
        // Lives as long as the process: children read it at any time.
        auto folder = make_private_folder("ostley-gitconfig-XXXXXX");
        auto empty = folder / "gitconfig";
        std::ofstream(empty).flush();
        ::setenv("GIT_CONFIG_GLOBAL", empty.c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        for (auto const* name : { "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                 "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL", "GIT_CONFIG_COUNT" })
            ::unsetenv(name);
        return true;
    }();
    (void)done;
}

GitRepo::GitRepo(Start start)
{
    isolate_git_config();
    m_path = make_private_folder("ostley-repo-XXXXXX");
    if (start == Start::EmptyFolder)
        return;
    git_ok({ "init", "-q", "-b", "main" });
    git_ok({ "config", "user.name", "Test Author" });
    git_ok({ "config", "user.email", "author@example.invalid" });
    git_ok({ "config", "commit.gpgsign", "false" });
    if (start == Start::InitialCommit) {
        write("README.md", "hello\n");
        commit_all("initial");
    }
}

GitRepo::~GitRepo()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

GitResult GitRepo::git(std::vector<std::string> const& args, std::filesystem::path const& folder) const
{
    platform::SpawnSpec spec;
    spec.program = "git";
    spec.args = args;
    spec.env = platform::current_environment();
    spec.cwd = (folder.empty() ? m_path : folder.is_absolute() ? folder : m_path / folder).string();
    auto captured = platform::run_capture(spec);
    EXPECT_TRUE(captured.has_value()) << (captured ? "" : captured.error().message);
    if (!captured)
        return {};
    return { captured->exit_code, captured->out, captured->err };
}

std::string GitRepo::git_ok(std::vector<std::string> const& args, std::filesystem::path const& folder) const
{
    auto result = git(args, folder);
    std::string shown;
    for (auto const& arg : args)
        shown += " " + arg;
    EXPECT_EQ(result.exit_code, 0) << "git" << shown << ": " << result.err;
    if (!result.out.empty() && result.out.back() == '\n')
        result.out.pop_back();
    return result.out;
}

void GitRepo::write(std::filesystem::path const& relative, std::string const& content) const
{
    auto target = m_path / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << content;
}

std::string GitRepo::commit_all(std::string const& message) const
{
    git_ok({ "add", "-A" });
    git_ok({ "commit", "-q", "--no-verify", "-m", message });
    return git_ok({ "rev-parse", "HEAD" });
}

std::vector<std::string> GitRepo::worktree_paths() const
{
    std::vector<std::string> paths;
    std::string listing = git_ok({ "worktree", "list", "--porcelain" });
    std::size_t at = 0;
    while ((at = listing.find("worktree ", at)) != std::string::npos) {
        auto end = listing.find('\n', at);
        paths.push_back(listing.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9));
        at = end == std::string::npos ? listing.size() : end;
    }
    return paths;
}

}
