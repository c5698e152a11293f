// The acquisition feed: every subscriber gets every news in the order they signed up, one
// that leaves during a call is not called again, and none is called once it has left, also
// by the acquisition thread; the hand-off to the user-interface thread is bounded and
// counts what it dropped.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "model/AcquisitionFeed.h"
#include "platform/UiHandOff.h"

namespace tvx {
namespace {

// Notes each news as a line of text in a log that several recorders share, so that one vector
// shows the order across subscribers. Records are only counted, not logged, because they may come
// from another thread and the log has no lock.
class Recorder final : public FeedSubscriber {
  public:
    Recorder(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name)), m_log(log) {}
    void acquisitionStarting() override { m_log.push_back(m_name + " starting"); }
    void acquisitionStopped() override { m_log.push_back(m_name + " stopped"); }
    void instrumentsChanged(InstrumentsChange change, int slot) override {
        m_log.push_back(m_name + " instruments " + std::to_string(static_cast<int>(change)) + "/" +
                        std::to_string(slot));
    }
    void eventLogged(const std::string& text) override {
        m_log.push_back(m_name + " event " + text);
        // Called after the line is noted, so changes the hook makes to the subscriptions come
        // after this subscriber's own entry. An empty hook is skipped.
        if (onEvent) onEvent();
    }
    void alarmNews(const AlarmNews& news) override {
        m_log.push_back(m_name + " alarm CH " + std::to_string(news.channel.globalChannel));
    }
    void recordTaken(const FeedRecord& record) override {
        records.fetch_add(1);
        lastValue = record.display.readings.values[0];
    }
    std::function<void()> onEvent;
    std::atomic<int> records{0};
    float lastValue = 0.0f;

  private:
    std::string m_name;
    // Held by reference: the vector must outlive the recorder.
    std::vector<std::string>& m_log;
};

TEST(AcquisitionFeedTest, everySubscriberGetsEveryNewsInTheOrderTheySignedUp) {
    std::vector<std::string> log;
    AcquisitionFeed feed;
    Recorder a("a", log), b("b", log);
    feed.subscribe(&a);
    feed.subscribe(&b);
    // Signing up again neither doubles the calls nor moves a behind b; the expected log has one
    // entry for each per news.
    feed.subscribe(&a);  // once only
    EXPECT_FALSE(feed.instrumentsKnown());
    feed.tellInstrumentsChanged(InstrumentsChange::Lost, 2);
    EXPECT_FALSE(feed.instrumentsKnown()) << "a loss says nothing of what a scan found";
    // Without a slot argument the subscribers are told -1, hence the "0/-1" in the expected log.
    feed.tellInstrumentsChanged(InstrumentsChange::Scanned);
    EXPECT_TRUE(feed.instrumentsKnown());
    feed.tellAcquisitionStarting();
    AlarmNews news;
    news.channel.globalChannel = 12;
    feed.tellAlarmNews(news);
    feed.tellEventLogged("hello");
    feed.tellAcquisitionStopped();
    FeedRecord r{};
    r.display.readings.values[0] = 45.5f;
    feed.publishRecord(r);
    EXPECT_EQ(
        log, (std::vector<std::string>{
                 "a instruments 3/2", "b instruments 3/2", "a instruments 0/-1",
                 "b instruments 0/-1", "a starting", "b starting", "a alarm CH 12", "b alarm CH 12",
                 "a event hello", "b event hello", "a stopped", "b stopped"}));
    // The record does not appear in the log, so its arrival is checked by the counter and the
    // value.
    EXPECT_EQ(a.records.load(), 1);
    EXPECT_EQ(b.lastValue, 45.5f);
}

TEST(AcquisitionFeedTest, aSubscriberThatLeavesOrJoinsDuringACallIsToldFromTheNextNewsOn) {
    std::vector<std::string> log;
    AcquisitionFeed feed;
    Recorder a("a", log), b("b", log), c("c", log);
    feed.subscribe(&a);
    feed.subscribe(&b);
    // While a is told of an event line, b leaves and c joins (as an outlet that closes
    // or opens on an event would).
    a.onEvent = [&] {
        // b is still waiting for its turn for "one" at this point and must be passed over.
        feed.unsubscribe(&b);
        // c joins too late for "one" and hears "two" first.
        feed.subscribe(&c);
        // Makes the change happen once only. It has to stay the last statement, as the assignment
        // destroys the lambda that is running.
        a.onEvent = nullptr;
    };
    feed.tellEventLogged("one");
    feed.tellEventLogged("two");
    EXPECT_EQ(log, (std::vector<std::string>{"a event one", "a event two", "c event two"}));
    feed.publishRecord(FeedRecord{});
    EXPECT_EQ(b.records.load(), 0);
    EXPECT_EQ(c.records.load(), 1);
}

TEST(AcquisitionFeedTest, noRecordReachesASubscriberOnceItHasLeft) {
    std::vector<std::string> log;
    AcquisitionFeed feed;
    std::atomic<bool> running{true};
    // The acquisition thread hands out records while subscribers come and go.
    std::thread acquisition([&] {
        while (running) feed.publishRecord(FeedRecord{});
    });
    for (int i = 0; i < 200; ++i) {
        // Lives for one round only, so a call that came after unsubscribe() could reach a
        // destroyed object. unsubscribe() therefore may not return while the other thread is still
        // calling this recorder.
        Recorder r("r", log);
        feed.subscribe(&r);
        while (r.records.load() == 0) std::this_thread::yield();
        // Reached only after a first record has arrived, so the other thread is known to be
        // delivering to this recorder when it leaves.
        feed.unsubscribe(&r);
        const int seen = r.records.load();
        // Gives the acquisition thread a chance to run, so that a late record would show in the
        // count.
        std::this_thread::yield();
        ASSERT_EQ(r.records.load(), seen) << "a record after unsubscribe() returned";
    }
    // Must come before join(), which would otherwise wait for a loop that never ends.
    running = false;
    acquisition.join();
}

TEST(UiHandOffTest, deliversInOrderKeepsTheNewestWhenFullAndCountsTheDropped) {
    std::vector<int> got;
    std::uint64_t droppedTold = 0;
    int deliveries = 0;
    // Room for three items. The test calls deliverNow() itself, so no user-interface loop is
    // needed.
    UiHandOff<int> handOff(3, [&](std::vector<int>& batch, std::uint64_t dropped) {
        got.insert(got.end(), batch.begin(), batch.end());
        droppedTold += dropped;
        ++deliveries;
    });
    handOff.deliverNow();
    EXPECT_EQ(deliveries, 0) << "nothing kept, nothing delivered";
    // Five items for three places: 1 and 2 are dropped as the oldest, and 3, 4 and 5 are delivered
    // with a dropped count of 2.
    for (int i = 1; i <= 5; ++i) handOff.push(i);
    handOff.deliverNow();
    EXPECT_EQ(got, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(droppedTold, 2u);
    handOff.push(6);
    // Discards 6 without counting it as dropped: the total stays at 2 after the next delivery.
    // That also shows that a dropped count is told once and not repeated with later batches.
    handOff.clear();
    handOff.push(7);
    handOff.deliverNow();
    EXPECT_EQ(got, (std::vector<int>{3, 4, 5, 7}));
    EXPECT_EQ(droppedTold, 2u);
    EXPECT_EQ(deliveries, 2);
}

}  // namespace
}  // namespace tvx
