#pragma once

// The folders the user's tasks and projects live in. Commands that are given a folder by the page
// check against them before they act on it (a task copy's test verdict, the desktop-app preview).

#include <string>
#include <vector>

namespace ostley::tasks {

class TaskRuntime;

// The registered projects' folders, then each run in progress's project folder and workspace, each
// in its canonical form when it can be resolved and as stored otherwise. Repeats are kept.
std::vector<std::string> known_task_roots(TaskRuntime& runtime);

}
