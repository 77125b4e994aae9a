#pragma once

// A pipe standing in for an agent's stdin: both ends non-blocking, as the program makes the
// writer's, so a test can fill it and see the writer give up.

#include "platform/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

struct AgentPipe {
    ostley::platform::Fd reader;
    ostley::platform::Fd writer;
    AgentPipe()
    {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        reader.reset(ends[0]);
        writer.reset(ends[1]);
    }
};
