#pragma once

// The trash as the task runs use it: a discarded task copy moves there and stays undoable for ten
// seconds, together with its tasks' records as they were before the discard. The cleanup code keeps
// the trash (hygiene/task_trash.h) and start-up puts its implementation of this under management.

#include "base/result.h"
#include "tasks/live_task.h"

#include <string_view>

namespace ostley::tasks {

class CopyTrash {
public:
    virtual ~CopyTrash() = default;

    // Moves the task copy into its project's trash, pending for the undo window.
    virtual Result<void> stage_copy(std::string_view repo, std::string_view folder) = 0;
    // Keeps a discarded task's record, as it was before the discard, for an undo to bring back.
    virtual void queue_undo(LiveTask record) = 0;
    // Whether a staged, still undoable trash entry holds the task.
    virtual bool holds_task(std::string_view task_id) = 0;
};

}
