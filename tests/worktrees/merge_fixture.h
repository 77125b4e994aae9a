/*
 * Gives each test a real git repository and a shell that works under a temporary HOME. Tests make
 * copies, register live tasks for them, run a merge or discard, and then look at branches,
 * worktrees and recorded events. The events arrive through the shell's callback and are read back
 * by name, both under one mutex. The order of the data members matters, because later ones depend
 * on earlier ones.
 */
#pragma once

// A project with task copies, a private home folder and a headless shell that records its events,
// for the merge, discard and trash tests.

#include "support/app_shell.h"
#include "hygiene/pending_trash.h"
#include "orchestration/review_blocks.h"
#include "support/git_repo.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tasks/copy_merge.h"
#include "tasks/task_runtime.h"
#include "worktrees/step_hook.h"
#include "worktrees/merges.h"
#include "worktrees/task_copies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

class MergeFixture : public ::testing::Test {
protected:
    // The step hook and the controls checker are shared by the whole process, not owned by the
    // fixture. They are reset before and after a test, so that what one test installs does not
    // reach the next.
    MergeFixture()
        : m_home_env("HOME", m_home.path().string())
    {
        ostley::worktrees::set_step_hook({});
        ostley::orchestration::detail::reset_controls_checker();
    }
    ~MergeFixture() override
    {
        ostley::worktrees::set_step_hook({});
        ostley::orchestration::detail::reset_controls_checker();
    }

    // A copy of the project for `task_id`, with one commit of the agent's and one uncommitted edit.
    ostley::worktrees::WorktreeRef make_copy(std::string const& task_id, bool with_commit = true)
    {
        auto copy = ostley::worktrees::create_task_worktree(repo.text(), task_id);
        EXPECT_TRUE(copy) << (copy ? "" : copy.error().message);
        if (with_commit) {
            write(copy->path + "/work.txt", "agent work\n");
            repo.git_ok({ "add", "-A" }, copy->path);
            // The explicit identity lets a test tell the agent's commit from the one that the
            // merge makes itself.
            repo.git_ok({ "-c", "user.name=agent", "-c", "user.email=agent@example.invalid", "commit", "-q", "-m", "agent commit" }, copy->path);
        }
        // Written after the commit, so the copy is left with work that the merge has to commit on
        // its own.
        write(copy->path + "/pending.txt", "not committed yet\n");
        return *copy;
    }

    void add_task(std::string id, ostley::worktrees::WorktreeRef const& copy, ostley::tasks::TaskStatus status,
        std::string isolation = "worktree")
    {
        ostley::tasks::LiveTask task;
        // The fields are filled by position. `id` is copied, not moved, because the prompt text is
        // built from it in the same list.
        task.live = { id, "prompt of " + id, repo.text(), copy.path, copy.branch, std::move(isolation), "manual" };
        task.attention.status = status;
        // Tests rely on this number: they expect 3 in the merge facts and after a refused merge.
        task.attention.revision = 3;
        live_tasks().insert(std::move(task));
    }

    // The task runtime, the merge locks and steps, and the trash with its pending table, as start-up puts them under
    // management.
    ostley::tasks::TaskRuntime& runtime() { return ostley::tasks::task_runtime(shell); }
    ostley::tasks::LiveTasks& live_tasks() { return runtime().live_tasks; }
    ostley::worktrees::Merges& merges() { return *shell.state().get<ostley::worktrees::Merges>(); }
    ostley::tasks::CopyTrash& trash() { return *shell.state().get<ostley::tasks::CopyTrash>(); }
    ostley::hygiene::PendingTrash& pending() { return *shell.state().get<ostley::hygiene::PendingTrash>(); }

    static void write(std::filesystem::path const& path, std::string const& text)
    {
        // Makes the parent folders first, so tests can write nested files such as
        // .nestrel/controls/blocks.json in a fresh copy.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::vector<std::string> events_named(std::string const& name)
    {
        std::lock_guard lock(m_events_mutex);
        std::vector<std::string> payloads;
        for (auto const& [event, payload] : m_events) {
            if (event == name)
                payloads.push_back(payload);
        }
        return payloads;
    }

    std::vector<std::string> worktree_paths() { return repo.worktree_paths(); }

    bool has_branch(std::string const& branch)
    {
        // Uses the call that returns the exit code, because a failure is a normal answer here. The
        // full "refs/heads/" name keeps a tag of the same name from matching.
        return repo.git({ "show-ref", "--verify", "--quiet", "refs/heads/" + branch }).exit_code == 0;
    }

    // Members are built in this order and destroyed in reverse. The folder must exist before HOME
    // is pointed at it, and HOME must be set before the repository and shell are made. The shell
    // comes last, so the mutex and list that its callback uses outlive it.
    TempFolder m_home;
    ScopedEnv m_home_env;
    ostley::testing::GitRepo repo;
    std::mutex m_events_mutex;
    std::vector<std::pair<std::string, std::string>> m_events;
    AppShell shell { [this](std::string_view, std::string_view event, std::string_view payload) {
        std::lock_guard lock(m_events_mutex);
        // The arguments are views, so the text is copied to keep it after the call returns.
        m_events.emplace_back(std::string(event), std::string(payload));
    } };
};
