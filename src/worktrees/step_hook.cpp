/*
 * Keeps one process-wide hook behind a mutex; an empty function clears it.
 */
#include "worktrees/step_hook.h"

#include <memory>
#include <mutex>

namespace ostley::worktrees {

namespace {
    std::mutex hook_mutex;
    std::shared_ptr<StepHook const> installed;
}

void set_step_hook(StepHook hook)
{
    std::lock_guard lock(hook_mutex);
    installed = hook ? std::make_shared<StepHook const>(std::move(hook)) : nullptr;
}

void reach_step(std::string_view step)
{
    // The copied pointer keeps the hook alive while it runs unlocked, so a hook may itself call
    // set_step_hook without deadlock.
    std::shared_ptr<StepHook const> hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = installed;
    }
    if (hook)
        (*hook)(step);
}

}
