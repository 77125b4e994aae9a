#include "platform/event_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace ostley::platform;

TEST(EventPacing, WhatWaitsAfterAQuietSpellGoesWhole)
{
    PacedQueue<int> queue;
    for (int i = 0; i < 40; ++i)
        queue.push(i, 500);
    auto batch = queue.take_batch();
    EXPECT_EQ(batch.size(), 40u);
    EXPECT_EQ(batch.front(), 0);
    EXPECT_EQ(batch.back(), 39);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0u);
}

TEST(EventPacing, AnEventLargerThanTheBudgetStillGoesAlone)
{
    PacedQueue<int> queue;
    queue.push(1, 10 * min_batch_bytes);
    queue.push(2, 100);
    // A quarter of what waits is more than the first event: it goes with nothing after it.
    EXPECT_EQ(queue.take_batch(), std::vector<int>({ 1 }));
    EXPECT_EQ(queue.take_batch(), std::vector<int>({ 2 }));
    EXPECT_TRUE(queue.take_batch().empty());
}

TEST(EventPacing, AHugeBacklogGoesInBatchesOfAFewMiB)
{
    PacedQueue<int> queue;
    for (int i = 0; i < 64; ++i)
        queue.push(i, 1024 * 1024);
    EXPECT_EQ(queue.take_batch().size(), max_batch_bytes / (1024 * 1024));
}

// A busy agent as the back end reads it: every fifth frame a burst of 160 lines of 2 KB, and a
// batch taken every frame. The burst spreads over the frames before the next one, no line is lost
// or reordered, and the backlog stays bounded.
TEST(EventPacing, ABurstSpreadsOverTheFramesBeforeTheNext)
{
    PacedQueue<int> queue;
    std::vector<int> seen;
    std::size_t largest = 0, backlog = 0;
    int next = 0;
    for (int frame = 0; frame < 500; ++frame) {
        if (frame % 5 == 0)
            for (int i = 0; i < 160; ++i)
                queue.push(next++, 2048);
        auto batch = queue.take_batch();
        largest = std::max(largest, batch.size());
        seen.insert(seen.end(), batch.begin(), batch.end());
        backlog = std::max(backlog, queue.bytes());
        if (frame % 5 == 4) {
            EXPECT_TRUE(queue.empty()) << "frame " << frame;
        }
    }
    std::vector<int> all(static_cast<std::size_t>(next));
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(seen, all);
    EXPECT_LE(largest, 160u / 3);
    EXPECT_LT(backlog, 160u * 2048);
}

// Faster than the minimum batch can carry: the backlog settles instead of growing.
TEST(EventPacing, ASustainedFloodKeepsABoundedBacklog)
{
    PacedQueue<int> queue;
    std::size_t backlog_late = 0;
    for (int frame = 0; frame < 2000; ++frame) {
        for (int i = 0; i < 100; ++i)
            queue.push(i, 2048);
        (void)queue.take_batch();
        if (frame >= 1000)
            backlog_late = std::max(backlog_late, queue.bytes());
    }
    // 200 KB a frame arrives; a quarter of the backlog leaves, so it settles near three frames' worth.
    EXPECT_LE(backlog_late, 4u * 100 * 2048 + 2048);
}

// A page that answers each batch, one a frame, under a flood of 300 KB a frame (an agent of 2,000
// lines a second at a frame every 150 ms, as on a loaded machine): the backlog settles instead of
// growing with the flood, while a page that keeps up still gets small batches.
TEST(EventPacing, AnAnsweredPageSlowerThanTheFloodCatchesUp)
{
    PacedQueue<int> queue;
    std::size_t backlog_late = 0;
    int next = 0;
    std::vector<int> seen;
    for (int frame = 0; frame < 2000; ++frame) {
        for (int i = 0; i < 150; ++i)
            queue.push(next++, 2048);
        auto batch = queue.take_answered_batch();
        seen.insert(seen.end(), batch.begin(), batch.end());
        if (frame >= 1000)
            backlog_late = std::max(backlog_late, queue.bytes());
    }
    EXPECT_LE(backlog_late, 4u * 150 * 2048 + 2048);
    while (!queue.empty()) {
        auto batch = queue.take_answered_batch();
        seen.insert(seen.end(), batch.begin(), batch.end());
    }
    std::vector<int> all(static_cast<std::size_t>(next));
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(seen, all);

    PacedQueue<int> calm;
    for (int i = 0; i < 100; ++i)
        calm.push(i, 2048);
    EXPECT_LE(calm.take_answered_batch().size() * 2048, answered_batch_bytes);
}

// What one answered batch takes of what waits: all of a little, the small batch's size of a bit
// more, and a quarter of a backlog, up to the largest batch.
TEST(EventPacing, AnAnsweredBatchTakesAllOfALittleAndAQuarterOfABacklog)
{
    constexpr std::size_t line = 2048;
    struct Case {
        std::size_t waiting, taken;
    } const cases[] = {
        { 100 * 1024, 100 * 1024 },
        { 250 * 1024, answered_batch_bytes },
        { 2 * 1024 * 1024, 512 * 1024 },
        { 16 * 1024 * 1024, max_batch_bytes },
    };
    for (auto const& c : cases) {
        PacedQueue<int> queue;
        for (std::size_t i = 0; i < c.waiting / line; ++i)
            queue.push(int(i), line);
        EXPECT_EQ(queue.take_answered_batch().size() * line, c.taken) << c.waiting << " bytes waiting";
        EXPECT_EQ(queue.bytes(), c.waiting - c.taken) << c.waiting << " bytes waiting";
    }
}

// A page that answers a batch a turn, and an agent that writes the same between two turns: what is
// left waiting after each turn, once it has settled, in the agent's turns. A page that keeps up
// leaves nothing for the next turn; one under a flood leaves three turns' worth, as the quarter rule does.
TEST(EventPacing, AnAnsweredPageLeavesLittleWaitingBetweenItsTurns)
{
    constexpr std::size_t line = 2048;
    struct Case {
        std::size_t lines_a_turn;
        double most_left_in_turns;
    } const cases[] = {
        { 32, 0 }, // 200 lines a second of a busy agent's 2 KB average at a turn every 160 ms
        { 60, 0 },
        { 150, 3.01 }, // 300 KB a turn: 2,000 lines a second at a turn every 150 ms
        { 600, 3.01 },
    };
    for (auto const& c : cases) {
        PacedQueue<int> queue;
        std::size_t left = 0;
        for (int turn = 0; turn < 400; ++turn) {
            for (std::size_t i = 0; i < c.lines_a_turn; ++i)
                queue.push(int(i), line);
            (void)queue.take_answered_batch();
            if (turn >= 200)
                left = std::max(left, queue.bytes());
        }
        EXPECT_LE(double(left), c.most_left_in_turns * double(c.lines_a_turn * line)) << c.lines_a_turn << " lines a turn";
    }
}
