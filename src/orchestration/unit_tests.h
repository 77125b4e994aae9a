#pragma once

// The unit-test check of a folder: its test commands, run one after another within one budget of
// ten minutes (at most five for one command, at most four sub-projects), with one transcript.

#include "orchestration/test_detection.h"
#include "orchestration/test_run_records.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace ostley::orchestration {

inline constexpr std::chrono::seconds unit_test_budget { 600 };
inline constexpr std::chrono::seconds unit_test_run_limit { 300 };
inline constexpr std::size_t unit_test_target_limit = 4;

struct UnitTestBudget {
    std::chrono::nanoseconds overall { unit_test_budget };
    std::chrono::nanoseconds per_run { unit_test_run_limit };
};

QualityResult quality_unit_tests(std::string const& folder, UnitTestBudget const& budget = {});

// The command as typed from the folder: "(cd <sub-folder> && <words>)" for a sub-project.
std::string subproject_label(std::filesystem::path const& folder, TestTarget const& target);

}
