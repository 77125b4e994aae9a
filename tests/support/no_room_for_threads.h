#pragma once

// For tests of what happens when the system starts no thread: a child process whose address space is
// held to what it maps already and a quarter of a megabyte, so that no stack of any usual size fits.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

// Called in the child once it has what it needs: from then on every start of a thread fails.
inline void leave_no_room_for_threads()
{
    std::size_t pages = 0;
    if (FILE* status = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(status, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(status);
    }
    rlimit space {};
    space.rlim_cur = space.rlim_max = pages * std::size_t(::sysconf(_SC_PAGESIZE)) + 256 * 1024;
    ::setrlimit(RLIMIT_AS, &space);
}

// Runs `child`, which calls `leave_no_room_for_threads` and ends the process with 0 when all went
// well, in a child started afresh, and expects that end. A child forked from the test's process
// could start threads on the stacks that earlier tests' threads left for reuse, mapping nothing; a
// sanitizer maps memory of its own that the limit would refuse, so there the test is skipped.
template<typename Child> void expect_clean_end_with_no_room_for_threads(Child const& child)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer maps memory of its own that the limit on the address space would refuse";
#endif
    auto style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
