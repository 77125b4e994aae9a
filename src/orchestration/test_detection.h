#pragma once

// Which command runs a project's unit tests, and which folders of a repository are projects of
// their own, judged from the files on disk alone. Nothing here starts a process.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostley::orchestration {

inline constexpr std::size_t test_target_limit = 16;

using TestCommand = std::vector<std::string>;

struct TestTarget {
    std::filesystem::path folder;
    TestCommand command;
};

std::optional<TestCommand> detect_test_command(std::filesystem::path const& folder);
// The same with the stricter entry condition of a sub-project: a marker file, or a real test script.
std::optional<TestCommand> is_test_project(std::filesystem::path const& folder);
// The folder itself when it has a command; otherwise its projects one and two levels down (at most 16).
std::vector<TestTarget> detect_project_tests(std::filesystem::path const& root);

TestCommand python_test_command(std::filesystem::path const& folder);
TestCommand ruby_test_command(std::filesystem::path const& folder);
bool has_real_test_script(std::filesystem::path const& folder);
// The sub-folders a walk may enter (no links, no hidden, build, test or tool folders), by name.
std::vector<std::filesystem::path> list_dir_sorted(std::filesystem::path const& folder);

// "npm", "pnpm", "yarn" or "bun", from the lock files of the folder or of the workspace above it.
std::string detect_package_manager(std::filesystem::path const& folder);

}
