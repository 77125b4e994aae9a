/*
 * Turns the test commands detected for a folder into one QualityResult. Each target is labelled,
 * run through run_worktree_validation with what is left of a shared deadline, and adds one block
 * to the transcript and one label to the command text. A failing or skipped target clears the
 * verdict but does not stop the loop.
 */
#include "orchestration/unit_tests.h"

#include "orchestration/validation.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace ostley::orchestration {

namespace fs = std::filesystem;

std::string subproject_label(fs::path const& folder, TestTarget const& target)
{
    std::string words;
    for (auto const& word : target.command) {
        if (!words.empty())
            words += ' ';
        words += word;
    }
    // Purely textual, without touching the disk: from /r to /r/web gives "web", hence "(cd web &&
    // npm test)". The root itself gives ".", and paths that cannot be related give an empty one;
    // both keep the bare words.
    auto relative = target.folder.lexically_relative(folder);
    auto text = tools::decode_utf8_lossy(relative.string());
    if (relative.empty() || text == "." || text.starts_with(".."))
        return words;
    return fmt::format("(cd {} && {})", text, words);
}

QualityResult quality_unit_tests(std::string const& folder, UnitTestBudget const& budget)
{
    auto search_path = tools::tool_path_env();
    auto targets = detect_project_tests(folder);
    if (targets.empty())
        return QualityResult { false, "", "No test command detected for this project.", false };

    // Set after detection, so the time spent looking for projects is not charged to the runs.
    auto deadline = std::chrono::steady_clock::now() + budget.overall;
    bool passed = true;
    std::vector<std::string> labels;
    std::vector<std::string> blocks;
    auto count = targets.size();
    for (std::size_t i = 0; i < std::min(count, unit_test_target_limit); ++i) {
        auto const& target = targets[i];
        auto label = subproject_label(folder, target);
        // Clamped at zero because the deadline may have passed. With the default budget, runs of
        // 300 s and 200 s leave 100 s, which then replaces the 300 s limit for the third.
        auto left = std::max(
            std::chrono::nanoseconds(0), std::chrono::nanoseconds(deadline - std::chrono::steady_clock::now()));
        std::string text;
        if (left == std::chrono::nanoseconds(0)) {
            text = "not run: the unit-test check used its whole time budget on the sub-projects before it";
            passed = false;
        } else {
            auto run = run_worktree_validation(
                target.folder.string(), target.command, RunOptions { search_path, std::min(left, budget.per_run) });
            if (run) {
                text = std::move(run->output);
                if (run->exit_code != 0)
                    passed = false;
            } else {
                // No exit code exists here, for instance when the program could not start, so the
                // error stands in for the output.
                text = std::move(run.error().message);
                passed = false;
            }
        }
        // A lone target needs no heading. The label is read here before the next line moves it
        // away.
        blocks.push_back(count == 1 ? std::move(text) : fmt::format("== {} ==\n{}", label, text));
        labels.push_back(std::move(label));
    }
    // With six targets, two are listed here and the label reads "+2 not tested"; the verdict still
    // speaks only for the first four.
    if (count > unit_test_target_limit) {
        std::string rest;
        for (std::size_t i = unit_test_target_limit; i < count; ++i) {
            if (!rest.empty())
                rest += '\n';
            rest += subproject_label(folder, targets[i]);
        }
        blocks.push_back(fmt::format("== not tested: {} more sub-project(s), Ostley runs at most {} ==\n{}",
            count - unit_test_target_limit, unit_test_target_limit, rest));
        labels.push_back(fmt::format("+{} not tested", count - unit_test_target_limit));
    }
    return QualityResult { true, fmt::format("{}", fmt::join(labels, "; ")), fmt::format("{}", fmt::join(blocks, "\n")),
        passed };
}

}
