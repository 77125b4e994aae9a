#pragma once

// The one owner of this program's task runs: the live-task table, the runs in progress, the
// starting and running agents with their inputs, the machine-wide agent slots this program holds,
// the writer of tasks.json and the gate of the organisation capacity's refresh. The application
// keeps one under management, where commands reach it (`state<TaskRuntime>()`) and the threads of a
// run keep it alive; a test builds its own. Each part has its own lock; a caller holding a task's
// entry lock takes the others only after it.

#include "signin/transcript_excerpt.h"
#include "tasks/live_tasks.h"
#include "tasks/org_cap_sync.h"
#include "tasks/slots.h"
#include "tasks/task_registry.h"
#include "tasks/task_slots.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ostley::platform {
class WebviewShell;
}

namespace ostley::tasks {

class TaskRuntime {
public:
    // `transcript_tail` reads the tail of another tool's transcript, for a task that continues its
    // session; without one such a transcript reads as empty.
    explicit TaskRuntime(signin::TranscriptTail transcript_tail = {});
    TaskRuntime(TaskRuntime const&) = delete;
    TaskRuntime& operator=(TaskRuntime const&) = delete;

    LiveTasks live_tasks;
    TaskRegistry registry;
    task_slots::Running running;
    task_slots::Stdins stdins;
    AgentSlots slots;
    OrgCapGate org_cap;
    signin::TranscriptTail const transcript_tail;
    std::mutex save_lock; // tasks.json saves never interleave
    std::map<std::string, std::string, std::less<>> saved_forms; // under save_lock: each task as last saved here
};

// The application's runtime; its absence is a fault of the program itself, which ends it.
TaskRuntime& task_runtime(platform::WebviewShell& app);
std::shared_ptr<TaskRuntime> shared_task_runtime(platform::WebviewShell& app);

}
