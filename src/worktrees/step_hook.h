#pragma once

// A point between two steps of a merge or a discard, named so that a test can stop the process
// there (a crash at each step must leave the project, the copy and the trash consistent). Outside
// tests no hook is set and reaching a step does nothing.

#include <functional>
#include <string_view>

namespace ostley::worktrees {

using StepHook = std::function<void(std::string_view step)>;

void set_step_hook(StepHook hook);
void reach_step(std::string_view step);

}
