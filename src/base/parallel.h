#pragma once

// Work that mostly waits on children or on the disk (git runs, file reads), spread over a few
// threads so that the waits overlap.

#include <cstddef>
#include <functional>

namespace ostley {

// Calls `work(i)` once for every i below `count`, on at most `workers` threads at once (the calling
// thread is one of them; fewer when the system will start no more), and returns when every call has
// returned. Which thread runs which index, and in what order, is open: `work` must write only to
// what index i owns.
void for_each_index_parallel(std::size_t count, std::size_t workers, std::function<void(std::size_t)> const& work);

}
