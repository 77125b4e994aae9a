#pragma once

// Runs of the stand-in agent (tests/support/stand_in_agent.mjs) as a task's agent.

#include "fixtures.h"
#include "tasks/supervisor.h"

#include <chrono>
#include <thread>

inline std::filesystem::path stand_in_agent()
{
    return std::filesystem::path(OSTLEY_TESTS_DIR) / "support" / "stand_in_agent.mjs";
}

inline ostley::tasks::AgentLaunch stand_in_launch(std::filesystem::path const& tasks_folder, std::string const& task_id)
{
    ostley::tasks::AgentLaunch launch;
    launch.script = stand_in_agent();
    launch.key = "key-123";
    launch.url = "http://127.0.0.1:9/";
    launch.files = ostley::tasks::task_file_paths(tasks_folder, task_id);
    return launch;
}

// Waits until the file holds the text; false after the timeout.
inline bool wait_for_text(std::filesystem::path const& file, std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (std::filesystem::exists(file) && read_text(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A failed ASSERT_TRUE leaves only this function: the calling test is marked failed but runs on.
inline void send_line(ostley::platform::Child& child, std::string const& line)
{
    ASSERT_TRUE(child.write_stdin(line + "\n"));
}
