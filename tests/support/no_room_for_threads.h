#pragma once

// For a child process that is to see every start of a thread fail: its address space is held to
// what it maps already and a quarter of a megabyte, so that no stack of any usual size fits. Run it
// in a child started afresh (gtest's "threadsafe" death-test style): a child forked from a process
// whose threads have ended could start threads on the stacks they left for reuse, mapping nothing.

#include <cstddef>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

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
