#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace ostley {

void for_each_index_parallel(std::size_t count, std::size_t workers, std::function<void(std::size_t)> const& work)
{
    std::atomic<std::size_t> next { 0 };
    auto drain = [&] {
        for (auto at = next.fetch_add(1); at < count; at = next.fetch_add(1))
            work(at);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < std::min(workers, count); ++i) {
        try {
            helpers.emplace_back(drain);
        } catch (std::system_error const&) {
            // The system starts no more threads now: the indices are shared among those it did.
            break;
        }
    }
    drain();
}

}
