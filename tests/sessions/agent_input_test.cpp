// The one writer of lines to an agent's stdin, shared by tasks, deploys and ask sessions.
#include "sessions/agent_input.h"

#include "support/agent_pipe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace ostley;
using namespace std::chrono_literals;

TEST(AgentInput, ALineIsWrittenWholeWithItsNewline)
{
    AgentPipe pipe;
    ASSERT_TRUE(sessions::write_agent_input(pipe.writer, R"({"type":"continue"})"));
    char buffer[64] = {};
    auto got = ::read(pipe.reader.get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), "{\"type\":\"continue\"}\n");
}

TEST(AgentInput, AFailedWriteSaysWhyInTheProgramsWords)
{
    AgentPipe full;
    auto started = std::chrono::steady_clock::now();
    auto stuck = sessions::write_agent_input(full.writer, std::string(1 << 20, 'x'), 200ms);
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error().message, "the agent is not reading its input");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);

    // As in the program, a reader that is gone is an error of the write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    AgentPipe gone;
    gone.reader.reset();
    auto closed = sessions::write_agent_input(gone.writer, "{}", 200ms);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message, "Broken pipe (os error 32)");
}
