#pragma once

// Running tasks and their agents' stdin handles, held by the task runtime (task_runtime.h).

#include "platform/fd.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::tasks {
class AgentSlots;
}

namespace ostley::task_slots {

// The start registry: task id to the agent's process id. An id without a process id is a start that
// still waits for a slot or launches; removing it cancels that start.
struct Running {
    std::mutex mutex;
    std::map<std::string, std::optional<std::uint32_t>, std::less<>> tasks;
};

// The write end of one agent's stdin pipe (non-blocking), with the lock that keeps two lines from
// interleaving. A write holds only this lock, never the map's, so an agent that stops reading
// delays nobody else's input, stop or start.
struct AgentInput {
    std::mutex mutex;
    platform::Fd fd;
};

// The agents' inputs by task id. Dropping the last handle on an input closes the agent's stdin.
struct Stdins {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<AgentInput>, std::less<>> writers;
};

// False when the id is already reserved.
bool reserve_task_id(Running& running, std::string_view task_id);
bool start_still_pending(Running& running, std::string_view task_id);
// False (and nothing recorded) when the start was cancelled meanwhile.
bool record_task_pid(Running& running, std::string_view task_id, std::uint32_t pid);
// Gives the task's slot lease back, then removes the id. Answers what was removed.
std::optional<std::optional<std::uint32_t>> finish_running_task(Running& running, tasks::AgentSlots& slots, std::string_view task_id);
std::vector<std::pair<std::string, std::uint32_t>> running_with_pids(Running& running);

// A writer it replaces is dropped, closing that agent's input.
void stdins_insert(Stdins& stdins, std::string_view task_id, platform::Fd writer);
void stdins_remove(Stdins& stdins, std::string_view task_id);
// A handle on the task's input, taken under the map's lock and used after it is released.
std::shared_ptr<AgentInput> stdins_get(Stdins& stdins, std::string_view task_id);

}
