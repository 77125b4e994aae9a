#pragma once

// How the shell spreads a burst of events over a page's frames. The back end reads an agent's
// output every 80 ms, so a busy agent's lines come in bursts of a few hundred kilobytes; a page
// applies all it has received at its next frame, and a whole burst in one batch makes one long
// frame. A batch takes the events that fit in a quarter of what waits, or in `min_batch_bytes`
// when that is more: a burst then reaches the page over four or five frames, while a backlog still
// shrinks by a quarter every batch and so cannot grow without end. What waits after a quiet spell
// is mostly well under the minimum and goes whole. No batch is over `max_batch_bytes` unless it is
// a single event, so one huge turn never holds a page up for long.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace ostley::platform {

inline constexpr std::size_t min_batch_bytes = 64 * 1024;
inline constexpr std::size_t max_batch_bytes = 4 * 1024 * 1024;

// A page that answers each batch once it has drawn the frame after it takes one batch a frame. While
// little waits, such a batch holds all of it up to this size, so that frame stays short and a key
// never waits long behind it; once a backlog builds, the quarter rule above takes over, so a page
// slower than the agent catches up over longer frames instead of falling further behind without
// end. (The quarter's own 64 KB floor is not this batch's: it left a page that keeps up with 64 KB
// batches and half a second of lines waiting at 200 lines a second.)
inline constexpr std::size_t answered_batch_bytes = 128 * 1024;

// The events waiting for the next batch, in order, with the size of each.
template <class Event>
class PacedQueue {
public:
    void push(Event event, std::size_t bytes)
    {
        m_bytes += bytes;
        m_events.emplace_back(std::move(event), bytes);
    }

    bool empty() const { return m_events.empty(); }
    std::size_t bytes() const { return m_bytes; }

    // The next batch, from the front: at least one event, and no more than fit in the budget, which
    // is never over `most`.
    std::vector<Event> take_batch(std::size_t most = max_batch_bytes)
    {
        return take_within(std::min(std::clamp(m_bytes / 4, min_batch_bytes, max_batch_bytes), most));
    }

    // The next batch for a page that answers each one (see answered_batch_bytes).
    std::vector<Event> take_answered_batch() { return take_within(std::min(std::max(answered_batch_bytes, m_bytes / 4), max_batch_bytes)); }

private:
    std::vector<Event> take_within(std::size_t budget)
    {
        std::vector<Event> batch;
        std::size_t used = 0;
        while (!m_events.empty() && (batch.empty() || used + m_events.front().second <= budget)) {
            auto& [event, bytes] = m_events.front();
            used += bytes;
            m_bytes -= bytes;
            batch.push_back(std::move(event));
            m_events.pop_front();
        }
        return batch;
    }

    std::deque<std::pair<Event, std::size_t>> m_events;
    std::size_t m_bytes { 0 };
};

}
