#pragma once

// Real git repositories in private temporary folders for tests. Every repository sets its own
// user.name and user.email; the first GitRepo of a test process points git's global and system
// configuration at an empty file, so no setting of the machine's user reaches the tests.

#include <filesystem>
#include <string>
#include <vector>

namespace ostley::testing {

struct GitResult {
    int exit_code { -1 };
    std::string out;
    std::string err;
};

// Makes git in this process (and its children) read no global or system configuration. Idempotent.
void isolate_git_config();

class GitRepo {
public:
    enum class Start { EmptyFolder, NoCommits, InitialCommit };

    // A private folder; with NoCommits a repository with a local identity; with InitialCommit that
    // repository with README.md committed.
    explicit GitRepo(Start start = Start::InitialCommit);
    ~GitRepo();
    GitRepo(GitRepo const&) = delete;
    GitRepo& operator=(GitRepo const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::string text() const { return m_path.string(); }

    // git with these arguments in the repository (or in `folder` under it); fails the test when git
    // cannot start.
    GitResult git(std::vector<std::string> const& args, std::filesystem::path const& folder = {}) const;
    // As git(), and fails the test unless git exits with 0; gives stdout without the final newline.
    std::string git_ok(std::vector<std::string> const& args, std::filesystem::path const& folder = {}) const;

    void write(std::filesystem::path const& relative, std::string const& content) const;
    // Stages everything and commits it; gives the new commit's id.
    std::string commit_all(std::string const& message) const;
    // The folders `git worktree list --porcelain` names, the main checkout first.
    std::vector<std::string> worktree_paths() const;

private:
    std::filesystem::path m_path;
};

}
