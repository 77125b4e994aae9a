#pragma once

// Short titles for tasks and sessions recovered from the prompts the page builds when it resumes,
// continues or forks a task: the task the user first typed, without the boilerplate around it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::sessions {

// "Fork: <old title>" for a fork prompt, "Continued <tool> session" / "Continued session" for a
// prompt that continues an outside transcript; none for any other text.
std::optional<std::string> fork_prompt_title(std::string_view text);

// The title of a task: the fork or continue title when there is one, else the task text without a
// resume prefix, project orientation block and hint sentences; the whole text when nothing is left.
std::string resume_prompt_title(std::string_view text);

// The trimmed, non-empty lines of `text` outside fenced code blocks (``` or ~~~), in order; views
// into `text`.
std::vector<std::string_view> prose_lines(std::string_view text);

}
