// Lines to an agent's stdin, and an agent that stops reading.
#include "tasks/agent_input.h"
#include "tasks/task_slots.h"

#include "support/agent_pipe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <unistd.h>

using namespace ostley;
using namespace ostley::tasks;
using namespace std::chrono_literals;

TEST(AgentInput, AnAgentThatStopsReadingIsGivenUpOnWithoutBlockingOtherTasks)
{
    task_slots::Stdins stdins;
    AgentPipe stuck;
    AgentPipe other;
    task_slots::stdins_insert(stdins, "stuck", std::move(stuck.writer));
    task_slots::stdins_insert(stdins, "other", std::move(other.writer));

    std::string big(1 << 20, 'x');
    auto started = std::chrono::steady_clock::now();
    auto stuck_write = std::async(std::launch::async, [&] { return send_task_input(stdins, "stuck", big, 600ms); });
    std::this_thread::sleep_for(100ms);

    // Meanwhile the other task's input, its removal and a new start go through at once.
    auto quick = std::chrono::steady_clock::now();
    EXPECT_TRUE(send_task_input(stdins, "other", "hello"));
    task_slots::stdins_remove(stdins, "other");
    task_slots::stdins_insert(stdins, "new", platform::Fd(::dup(other.reader.get())));
    EXPECT_LT(std::chrono::steady_clock::now() - quick, 100ms);

    EXPECT_FALSE(stuck_write.get());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);
    EXPECT_FALSE(send_task_input(stdins, "nobody", "x"));
}
