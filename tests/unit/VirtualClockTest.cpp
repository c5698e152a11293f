// The virtual clock with several threads waiting on it side by side.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ClockThread.h"
#include "testkit/VirtualClock.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

// Runs several ClockThread participants on one VirtualClock and checks in which order they wake
// and that time stands still while one of them is busy. Shared futures hold the threads until the
// test lets them go. Results are read without a lock after the inner block, whose end destroys the
// thread objects.
double secondsOf(Clock::Duration d) {
    return std::chrono::duration<double>(d).count();
}

TEST(VirtualClockThreads, participantsWaitSideBySideAndWakeInTimeOrder) {
    VirtualClock clock;
    struct Wake {
        char thread;
        double at;
        bool operator==(const Wake&) const = default;
    };
    std::vector<Wake> wakes;
    std::mutex wakesMutex;
    // Each waits for the start so that all three take part before the time moves.
    std::promise<void> start;
    std::shared_future<void> started = start.get_future().share();
    auto waiter = [&](char name, std::vector<double> waits, bool byAdvanceTo) {
        // The parameters are captured by value because they are gone by the time the thread runs.
        return [&, name, waits, byAdvanceTo] {
            started.wait();
            for (double w : waits) {
                if (byAdvanceTo) {
                    clock.advanceTo(clock.now() + seconds(w));  // as a port read waits
                } else {
                    clock.delay(seconds(w));
                }
                std::lock_guard lock(wakesMutex);
                wakes.push_back({name, secondsOf(clock.elapsed())});
            }
        };
    };
    {
        std::vector<ClockThread> threads;
        threads.emplace_back(clock, waiter('A', {0.3, 0.3, 0.3}, false));
        threads.emplace_back(clock, waiter('B', {0.5, 0.5}, false));
        threads.emplace_back(clock, waiter('C', {0.7, 0.5}, true));
        // Must be set inside the block, or the threads would never finish.
        start.set_value();
    }
    // A wakes at multiples of 0.3, B of 0.5, C at 0.7 and 0.7 + 0.5; no two times coincide, so the
    // order is unique.
    const std::vector<Wake> expected = {{'A', 0.3}, {'B', 0.5}, {'A', 0.6}, {'C', 0.7},
                                        {'A', 0.9}, {'B', 1.0}, {'C', 1.2}};
    ASSERT_EQ(wakes.size(), expected.size());
    for (std::size_t i = 0; i < wakes.size(); ++i) {
        EXPECT_EQ(wakes[i].thread, expected[i].thread) << i;
        EXPECT_NEAR(wakes[i].at, expected[i].at, 1e-9) << i;
    }
    EXPECT_NEAR(secondsOf(clock.elapsed()), 1.2, 1e-9);
    // A waits 3 x 0.3 and B 2 x 0.5; C's 1.2 is left out.
    EXPECT_NEAR(secondsOf(clock.totalDelayed()), 0.9 + 1.0, 1e-9) << "advanceTo is no fixed wait";
}

TEST(VirtualClockThreads, timeStandsStillWhileAParticipantRuns) {
    VirtualClock clock;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> woke{false};
    Clock::Duration wokeAt{};
    {
        ClockThread busy(clock, [&] { released.wait(); });  // busy, not waiting on the clock
        ClockThread sleeper(clock, [&] {
            clock.delay(seconds(1.0));
            wokeAt = clock.elapsed();
            woke = true;
        });
        std::this_thread::sleep_for(20ms);  // a chance to go wrong, not a measurement
        EXPECT_FALSE(woke.load());
        EXPECT_EQ(clock.elapsed(), Clock::Duration::zero());
        // Released before the block ends, since time cannot reach 1.0 while busy runs.
        release.set_value();
    }
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(wokeAt, seconds(1.0));
}

}  // namespace
}  // namespace tvx
