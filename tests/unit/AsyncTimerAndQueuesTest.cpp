/*
 * Checks a repeating background timer, a growing item queue and a queue of tasks for the
 * user-interface thread. The timer tests pass each event from the timer's thread into a
 * mutex-guarded log; the test thread waits on that log, stops the timer by discard() or by
 * destroying it, and then examines a copied list of events. The item tests number their items, so
 * a lost, repeated or reordered one shows up as a break in the sequence. The task test counts
 * wake-ups and records the order in which tasks run, including a nested run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/AsyncTimer.h"
#include "platform/TsQueue.h"
#include "platform/UiTaskQueue.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 5s;  // how long a condition may take before the test gives up

struct TimerEvent {
    AsyncTimer::Event kind;
    double time;
    std::thread::id thread;
};

// Records the timer's events and lets the test wait for a condition on them.
class TimerEventLog {
  public:
    // Has to be called directly from the timer callback, because the thread id is taken here. The
    // lock is released before the notify, so a woken waiter can take the mutex at once.
    void record(AsyncTimer::Event kind, double time) {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({kind, time, std::this_thread::get_id()});
        }
        m_changed.notify_all();
    }
    [[nodiscard]] bool waitForTicks(std::size_t n) {
        // The condition is tested before the first sleep, so ticks recorded before the call count
        // too, and a spurious wake-up does no harm. The result is false when n ticks have not
        // arrived within kPatience.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience,
                                  [&] { return countLocked(AsyncTimer::Event::Tick) >= n; });
    }
    [[nodiscard]] bool waitForDiscard() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience,
                                  [&] { return countLocked(AsyncTimer::Event::Discard) > 0; });
    }
    // Returns a copy, so a test can walk through it without holding the mutex while the timer may
    // still be recording.
    [[nodiscard]] std::vector<TimerEvent> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

  private:
    // The caller must hold m_mutex. Locking here would deadlock, since the wait conditions call
    // this with the non-recursive mutex already held.
    std::size_t countLocked(AsyncTimer::Event kind) const {
        return static_cast<std::size_t>(std::count_if(
            m_events.begin(), m_events.end(), [&](const TimerEvent& e) { return e.kind == kind; }));
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TimerEvent> m_events;
};

// The discard event is the last one and the only one of its kind.
void expectSingleFinalDiscard(const std::vector<TimerEvent>& events) {
    // A failed ASSERT returns from this helper only, and the calling test goes on. It has to come
    // first because back() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, AsyncTimer::Event::Discard);
    EXPECT_EQ(
        std::count_if(events.begin(), events.end(),
                      [](const TimerEvent& e) { return e.kind == AsyncTimer::Event::Discard; }),
        1);
}

TEST(AsyncTimer, ticksOnItsOwnThreadWithRisingTimesAndDiscardsOnce) {
    // Declared before the timer so that it is destroyed after it: the destructor may still deliver
    // an event into the log.
    TimerEventLog log;
    AsyncTimer timer([&](AsyncTimer::Event e, double t) { log.record(e, t); }, 10ms);
    ASSERT_TRUE(log.waitForTicks(3));
    timer.discard();

    // Delivered before discard() returned; later calls and the destructor add nothing.
    const auto events = log.events();
    expectSingleFinalDiscard(events);
    timer.discard();
    EXPECT_EQ(log.events().size(), events.size());

    // Starting from 0.0 requires the first event's time to be above zero. The discard event is
    // part of the loop, so its time must lie after the last tick's.
    double previous = 0.0;
    for (const TimerEvent& e : events) {
        EXPECT_NE(e.thread, std::this_thread::get_id());
        EXPECT_EQ(e.thread, events.front().thread);
        EXPECT_GT(e.time, previous);
        previous = e.time;
    }
    EXPECT_FALSE(timer.active());
}

TEST(AsyncTimer, ticksHeldUpByASlowCallbackFollowWithTheirScheduledTimes) {
    TimerEventLog log;
    // Counts ticks only, because the kind is tested before the increment. Only the first tick
    // sleeps, for 350 ms: if it is due at 100 ms, those due at 200, 300 and 400 ms fall into the
    // stall and must still arrive with those times.
    std::atomic<int> calls{0};
    // The interval is long enough that the timer's catch-up window (kMaxCatchUpTicks
    // intervals, 1 s here) also covers the stalls of a heavily loaded machine, which the
    // timer rightly answers by skipping ticks.
    constexpr auto kInterval = 100ms;
    AsyncTimer timer(
        [&](AsyncTimer::Event e, double t) {
            // The first tick holds the thread for about three intervals.
            if (e == AsyncTimer::Event::Tick && calls++ == 0)
                std::this_thread::sleep_for(kInterval * 7 / 2);
            log.record(e, t);
        },
        kInterval);
    ASSERT_TRUE(log.waitForTicks(6));
    timer.discard();
    const auto events = log.events();
    // Stops at the discard event, whose time is not compared with the tick grid. Writing i + 1 <
    // size() avoids the unsigned wrap that size() - 1 would have on an empty list.
    for (std::size_t i = 0; i + 1 < events.size() && events[i + 1].kind == AsyncTimer::Event::Tick;
         ++i) {
        EXPECT_NEAR(events[i + 1].time - events[i].time, 0.100, 1e-9)
            << "tick " << i + 1 << " was lost";
    }
}

TEST(AsyncTimer, destructorDeliversTheDiscardEvent) {
    TimerEventLog log;
    {
        AsyncTimer timer([&](AsyncTimer::Event e, double t) { log.record(e, t); }, 10ms);
        ASSERT_TRUE(log.waitForTicks(1));
    }
    expectSingleFinalDiscard(log.events());
}

TEST(AsyncTimer, discardWhileSlowTickRunsWaitsForItFromTwoThreads) {
    TimerEventLog log;
    // Atomic because the timer thread may already be inside the callback before the constructor
    // has returned and the address is stored.
    std::atomic<AsyncTimer*> self{nullptr};
    std::promise<void> inTick;
    int ticks = 0;  // timer thread only
    AsyncTimer timer(
        [&](AsyncTimer::Event e, double t) {
            if (e == AsyncTimer::Event::Tick && ticks++ == 0) {
                // Must run once only, as a second set_value() on the same promise throws; the
                // ticks++ test sees to that.
                inTick.set_value();
                // Still running after the stop was requested, while discard() waits.
                while (self.load() == nullptr || self.load()->active()) std::this_thread::yield();
            }
            log.record(e, t);
        },
        10ms);
    self = &timer;
    ASSERT_EQ(inTick.get_future().wait_for(kPatience), std::future_status::ready);

    // Both calls overlap the slow tick, which ends only when active() turns false. So discard()
    // has to clear that state before it waits for the callback, or neither side could go on.
    std::thread other([&] { timer.discard(); });
    timer.discard();
    other.join();

    const auto events = log.events();
    expectSingleFinalDiscard(events);
    EXPECT_EQ(events.size(), 2u);  // the slow tick, then the discard: no tick after it
}

TEST(AsyncTimer, discardFromInsideTheCallbackEndsTheTimer) {
    TimerEventLog log;
    // A plain pointer is enough: it is written before created.set_value(), and the callback reads
    // it after ready.wait(), which orders the two accesses.
    AsyncTimer* self = nullptr;
    std::promise<void> created;
    std::shared_future<void> ready = created.get_future().share();
    AsyncTimer timer(
        [&](AsyncTimer::Event e, double t) {
            ready.wait();
            log.record(e, t);
            // This runs on the timer's own thread, so discard() cannot wait here for that thread
            // to finish.
            if (e == AsyncTimer::Event::Tick) self->discard();
        },
        10ms);
    self = &timer;
    created.set_value();
    ASSERT_TRUE(log.waitForDiscard());
    timer.discard();
    const auto events = log.events();
    expectSingleFinalDiscard(events);
    EXPECT_EQ(events.size(), 2u);
}

TEST(AsyncTimer, discardWakesTheTimerInsteadOfWaitingOutTheInterval) {
    TimerEventLog log;
    // Held by a raw pointer so that a discard() that hangs fails the test after kPatience; a
    // scoped timer would hang in its destructor instead.
    auto* timer = new AsyncTimer([&](AsyncTimer::Event e, double t) { log.record(e, t); }, 1h);
    // Shared with the detached thread, which may outlive this function if the wait below fails.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([timer, done] {
        timer->discard();
        done->set_value();
    }).detach();
    // On failure the timer is leaked on purpose: its thread is still asleep.
    ASSERT_EQ(finished.wait_for(kPatience), std::future_status::ready);
    delete timer;
    const auto events = log.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, AsyncTimer::Event::Discard);
}

// A record of the size of the program's 256-byte readings record.
struct Item {
    std::uint32_t seq = 0;
    std::array<float, 63> values{};
};
// 4 bytes of seq plus 63 floats of 4 bytes make 256, with no padding.
static_assert(sizeof(Item) == 256);

Item item(std::uint32_t seq) {
    Item i;
    i.seq = seq;
    // Each value repeats the number, so an item copied in part can be told from a whole one.
    // Floats hold the numbers used here exactly.
    i.values.fill(static_cast<float>(seq));
    return i;
}

TEST(TsQueue, growsWhenFullEvenWhenWrappedAndKeepsOrder) {
    TsQueue<Item> q;  // room for 600
    std::uint32_t written = 0;
    std::uint32_t expected = 0;
    for (; written < 600; ++written) q.write(item(written));
    Item out;
    for (int i = 0; i < 300; ++i) {  // the oldest item now sits mid-buffer
        ASSERT_TRUE(q.tryRead(out));
        ASSERT_EQ(out.seq, expected++);
    }
    std::vector<Item> batch;
    for (int i = 0; i < 1000; ++i) batch.push_back(item(written++));
    q.write(std::span<const Item>(batch));  // wraps around, then grows

    // 1600 written less 300 read leaves 1300, more than the initial room for 600.
    EXPECT_EQ(q.size(), written - expected);
    EXPECT_GE(q.capacity(), q.size());
    while (q.tryRead(out)) {
        ASSERT_EQ(out.seq, expected);
        ASSERT_EQ(out.values[62], static_cast<float>(expected));
        ++expected;
    }
    EXPECT_EQ(expected, written);
    EXPECT_EQ(q.size(), 0u);
}

TEST(TsQueue, clearDropsWaitingItems) {
    TsQueue<Item> q(4);
    for (std::uint32_t i = 0; i < 10; ++i) q.write(item(i));
    q.clear();
    Item out;
    EXPECT_FALSE(q.tryRead(out));
    EXPECT_FALSE(q.read(out, 1ms));
    q.write(item(42));
    ASSERT_TRUE(q.tryRead(out));
    EXPECT_EQ(out.seq, 42u);
}

TEST(TsQueue, concurrentWriterAndReaderLoseNothing) {
    constexpr std::uint32_t kCount = 50000;
    TsQueue<Item> q(16);
    std::thread writer([&] {
        for (std::uint32_t i = 0; i < kCount;) {
            // Mixes blocks with single writes: 0 to 2 go as a block, 3 to 6 singly, 7 to 9 as a
            // block. The second test keeps a block from running past kCount if that number is
            // changed; with 50000 the last block is 49994 to 49996.
            if (i % 7 == 0 && i + 3 <= kCount) {
                const std::array<Item, 3> three{item(i), item(i + 1), item(i + 2)};
                q.write(std::span<const Item>(three));
                i += 3;
            } else {
                q.write(item(i++));
            }
        }
    });
    std::uint32_t next = 0;
    Item out;
    while (next < kCount && q.read(out, kPatience)) {
        // Leaves the loop rather than asserting, since returning with the writer still joinable
        // would end the whole program.
        if (out.seq != next || out.values[0] != static_cast<float>(next)) break;
        ++next;
    }
    writer.join();
    EXPECT_EQ(next, kCount);
    EXPECT_EQ(q.size(), 0u);
}

TEST(UiTaskQueue, tasksFromAnyThreadRunOnceInOrderAndTheLoopIsWokenOncePerBatch) {
    UiTaskQueue tasks;
    std::atomic<int> wakeUps{0};
    tasks.setWakeUp([&] { ++wakeUps; });
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) tasks.post([&ran, i] { ran.push_back(i); });
    });
    worker.join();
    EXPECT_EQ(wakeUps.load(), 1) << "woken when the queue turned non-empty";
    // A task that runs the queue again, as a modal dialog's event loop would.
    tasks.post([&] {
        ran.push_back(3);
        // Task 4 is still waiting at this point, so the queue is not empty and this post causes no
        // wake-up. The nested run then takes 4 before 5.
        tasks.post([&] { ran.push_back(5); });
        tasks.runPending();
    });
    tasks.post([&] { ran.push_back(4); });
    // Counts 0, 1, 2 and 3. Tasks 4 and 5 were run by the nested call and are not counted here.
    EXPECT_EQ(tasks.runPending(), 4);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(tasks.empty());
    tasks.post([] {});
    EXPECT_EQ(wakeUps.load(), 2);
}

}  // namespace
}  // namespace tvx
