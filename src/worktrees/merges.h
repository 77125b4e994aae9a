#pragma once

// What every merge of a task copy shares, owned by the application: one lock per project folder
// ever merged into, and the steps of a merge that belong to the layers above the worktrees, which
// start-up installs (the review-blocks gate a copy's commit must pass before it merges, and the
// carrying of the task's plans into the project once it has).

#include "base/result.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ostley::worktrees {

struct MergeSteps {
    // Pass, or the refusal the merge answers unchanged; none lets every commit pass.
    std::function<Result<void>(std::string_view copy, std::string_view commit)> review_gate;
    // Copies the copy's plans into the project, reporting nothing; none carries nothing.
    std::function<void(std::string_view copy, std::string_view project)> carry_plans;
};

class Merges {
public:
    explicit Merges(MergeSteps steps = {})
        : m_steps(std::move(steps))
    {
    }

    // The lock of the project folder whose `repo_lock_key` is `key`; the table only grows.
    std::shared_ptr<std::mutex> lock_for(std::string const& key)
    {
        std::lock_guard lock(m_mutex);
        auto& entry = m_locks[key];
        if (!entry)
            entry = std::make_shared<std::mutex>();
        return entry;
    }

    MergeSteps const& steps() const { return m_steps; }

private:
    MergeSteps const m_steps;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<std::mutex>> m_locks;
};

}
