#include "platform/pipe_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

using namespace ostley::platform;
using namespace std::chrono_literals;

TEST(WritePipe, GivesUpOnAFullPipeAtItsLimitAndWritesOnceThereIsRoom)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Fd reader(ends[0]);
    Fd writer(ends[1]);
    ASSERT_TRUE(set_nonblocking(writer));

    std::string block(1 << 20, 'x'); // more than a pipe holds
    auto started = std::chrono::steady_clock::now();
    auto stuck = write_pipe(writer, block, 100ms);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(), EAGAIN);
    EXPECT_GE(waited, 90ms); // the wait is counted in whole milliseconds, never past the limit
    EXPECT_LT(waited, 5s);

    // A reader that drains the pipe lets the whole of a second write through.
    std::thread drain([&] {
        char buffer[65536];
        std::size_t total = 0;
        while (total < 2 * block.size()) {
            auto got = ::read(reader.get(), buffer, sizeof buffer);
            if (got <= 0)
                break;
            total += std::size_t(got);
        }
    });
    EXPECT_TRUE(write_pipe(writer, block, 10s));
    writer.reset();
    drain.join();
}
