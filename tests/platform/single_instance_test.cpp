/*
 * Plays both sides of the single-instance rule within one process: one claim holds a folder, and
 * further claims on that folder either hand over their arguments or wait for it to be free. A
 * claim ends in one of three ways: a non-null pointer for the holder, null after a handover, or an
 * error. Claims that must wait while the test goes on run on a helper thread.
 */
#include "platform/single_instance.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <thread>
#include <mutex>

using namespace ostley::platform;
using namespace std::chrono_literals;

namespace {

// What the running copy was handed.
struct Launches {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<std::string>> seen;

    std::function<void(std::vector<std::string>)> recorder()
    {
        return [this](std::vector<std::string> args) {
            std::lock_guard lock(mutex);
            seen.push_back(std::move(args));
            arrived.notify_all();
        };
    }
};

// A claim made on a thread of its own, so that the test can act while it waits.
class ClaimOnThread {
public:
    ClaimOnThread(std::filesystem::path folder, Handover handover)
        : m_thread([this, folder, handover] {
            // The claim gives up after 10 seconds, which bounds the join in the destructor. Its
            // pointer is a local of this thread, so a won claim is let go as the thread ends; just
            // the outcome is kept.
            auto outcome = claim_instance(folder, { "x" }, handover, 10s);
            std::lock_guard lock(m_mutex);
            if (outcome)
                m_claimed = *outcome != nullptr;
            else
                m_error = outcome.error().message;
            m_done = true;
            m_finished.notify_all();
        })
    {
    }
    ~ClaimOnThread() { m_thread.join(); }

    bool finished_within(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(m_mutex);
        // The predicate makes this return at once when the claim finished before the wait began.
        return m_finished.wait_for(lock, wait, [&] { return m_done; });
    }
    // "claimed", "handed over" or the error.
    std::string outcome()
    {
        EXPECT_TRUE(finished_within(20s));
        std::lock_guard lock(m_mutex);
        return !m_error.empty() ? m_error : m_claimed ? "claimed" : "handed over";
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done { false };
    bool m_claimed { false };
    std::string m_error;
    // Declared last because members are built in this order: the thread uses the mutex, the
    // condition and the flags as soon as it starts.
    std::thread m_thread;
};

}

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsToTheRunningCopy)
{
    TempFolder home;
    auto folder = home.path() / ".nestrel" / "ostley";
    auto first = claim_instance(folder, {});
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(*first);
    Launches launches;
    (*first)->answer_launches(launches.recorder());

    // A space, an empty argument and an empty list show that the boundaries between arguments
    // survive the trip.
    for (auto const& args : std::vector<std::vector<std::string>> { { "--automation", "two words", "" }, {} }) {
        auto later = claim_instance(folder, args, Handover::Yes, 10s);
        ASSERT_TRUE(later) << later.error().message;
        EXPECT_FALSE(*later) << "a second copy must not run";
    }
    // No wait comes before this comparison, so the recorder has to have run by the time the later
    // claim returns.
    std::lock_guard lock(launches.mutex);
    EXPECT_EQ(launches.seen, (std::vector<std::vector<std::string>> { { "--automation", "two words", "" }, {} }));
}

TEST(SingleInstance, OtherHomesStayIndependent)
{
    TempFolder one;
    TempFolder two;
    auto first = claim_instance(one.path(), {});
    auto second = claim_instance(two.path(), {});
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
}

TEST(SingleInstance, ALaunchDuringStartUpIsAnsweredOnceTheCopyListens)
{
    TempFolder home;
    // A socket left by a copy that was killed is replaced.
    std::ofstream(home.path() / "instance.sock") << "stale";
    auto first = claim_instance(home.path(), {});
    ASSERT_TRUE(first && *first);
    ClaimOnThread later(home.path(), Handover::Yes);
    EXPECT_FALSE(later.finished_within(300ms)) << "answered before the copy was ready";
    Launches launches;
    (*first)->answer_launches(launches.recorder());
    EXPECT_EQ(later.outcome(), "handed over");
}

TEST(SingleInstance, ARestartWaitsForTheEndingCopy)
{
    TempFolder home;
    auto first = claim_instance(home.path(), {});
    ASSERT_TRUE(first && *first);
    Launches launches;
    (*first)->answer_launches(launches.recorder());

    auto impatient = claim_instance(home.path(), {}, Handover::No, 200ms);
    ASSERT_FALSE(impatient);
    EXPECT_EQ(impatient.error().message,
        "Vemra Ostley is already running for this home folder (" + home.path().string() + ") and did not answer.");

    ClaimOnThread restarted(home.path(), Handover::No);
    EXPECT_FALSE(restarted.finished_within(200ms));
    // Drops the pointer inside the result, which gives up the folder and lets the waiting claim
    // win within its 10 seconds.
    first->reset();
    EXPECT_EQ(restarted.outcome(), "claimed");
    std::lock_guard lock(launches.mutex);
    EXPECT_TRUE(launches.seen.empty());
}
