#pragma once

// A project with task copies in its `.nestrel/worktrees`, a private home folder, and helpers that
// make a copy finished (merged, clean, idle for days), unmerged, dirty, or busy, for the hygiene
// tests.

#include "hygiene/cleanup_context.h"
#include "hygiene/in_use.h"
#include "support/git_repo.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tasks/task_runtime.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

class HygieneFixture : public ::testing::Test {
protected:
    static constexpr double day = 86'400;

    HygieneFixture()
        : m_home_env("HOME", m_home.path().string())
        , m_old_env("GIT_COMMITTER_DATE", fmt::format("@{} +0000", now() - 40 * day))
        , repo(ostley::testing::GitRepo::Start::NoCommits)
    {
        repo.write("README.md", "project\n");
        repo.write(".gitignore", "node_modules/\ntarget/\n.venv/\n*.log\n");
        repo.commit_all("first");
    }

    static double now()
    {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    std::filesystem::path home() const { return m_home.path(); }
    std::string project() const { return repo.text(); }

    // A task copy on branch nestrel/<name>, made from the project's HEAD: merged and clean.
    std::string add_copy(std::string const& name)
    {
        auto path = repo.path() / ".nestrel/worktrees" / name;
        repo.git_ok({ "worktree", "add", "-q", "-b", "nestrel/" + name, path.string() });
        return path.string();
    }

    // A commit of the copy's own, not in the project.
    void commit_in(std::string const& copy, std::string const& file = "work.txt")
    {
        write(std::filesystem::path(copy) / file, "agent work\n");
        repo.git_ok({ "add", "-A" }, copy);
        repo.git_ok({ "commit", "-q", "-m", "agent work" }, copy);
    }

    // The folder's own time set `days` ago (commits are already 40 days old).
    static void age(std::string const& path, double days)
    {
        auto at = now() - days * day;
        timespec times[2] { { static_cast<time_t>(at), 0 }, { static_cast<time_t>(at), 0 } };
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    // node_modules (ignored) with `files` files of `size` bytes; answers its size.
    static std::uint64_t add_cache(
        std::string const& copy, std::string const& name = "node_modules", int files = 3, int size = 1000)
    {
        for (int i = 0; i < files; ++i)
            write(std::filesystem::path(copy) / name / fmt::format("pkg{}/index.js", i), std::string(size, 'x'));
        return std::uint64_t(files) * std::uint64_t(size);
    }

    static void write(std::filesystem::path const& path, std::string const& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    void add_live_task(std::string const& id, std::string const& workspace,
        ostley::tasks::TaskStatus status = ostley::tasks::TaskStatus::Running)
    {
        ostley::tasks::LiveTask task;
        task.live = { id, "prompt", project(), workspace, "nestrel/" + id, "worktree", "manual" };
        task.attention.status = status;
        live_tasks.insert(std::move(task));
    }

    void register_project(std::string const& id, std::string const& folder)
    {
        write(home() / ".nestrel/ostley/projects" / (id + ".json"),
            fmt::format(R"({{"id":"{}","name":"p","local_path":"{}"}})", id, folder));
    }

    ostley::hygiene::CleanupContext context(std::optional<std::vector<ostley::hygiene::Picked>> picked = std::nullopt)
    {
        return ostley::hygiene::cleanup_context(std::move(picked));
    }

    bool has_branch(std::string const& branch)
    {
        return repo.git({ "show-ref", "--verify", "--quiet", "refs/heads/" + branch }).exit_code == 0;
    }

    std::vector<std::string> registered_paths() { return repo.worktree_paths(); }

    TempFolder m_home;
    ScopedEnv m_home_env;
    ScopedEnv m_old_env;
    ostley::testing::GitRepo repo;
    // The test's own task runs; the live tasks are those the clean-ups must leave alone.
    std::shared_ptr<ostley::tasks::TaskRuntime> runtime { std::make_shared<ostley::tasks::TaskRuntime>() };
    ostley::tasks::LiveTasks& live_tasks { runtime->live_tasks };
    // The test's own windows, which show no task unless a test says so.
    std::shared_ptr<ostley::shell::Windows> windows { std::make_shared<ostley::shell::Windows>() };
};
