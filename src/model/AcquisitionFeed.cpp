/*
 * Keeps the same subscribers in two lists, so that records go out on the acquisition thread under
 * a mutex while all other news goes out on the user-interface thread through tellAll, which takes
 * no lock and copes with subscribers joining or leaving during its calls.
 */
#include "model/AcquisitionFeed.h"

#include <algorithm>

namespace tvx {

void AcquisitionFeed::subscribe(FeedSubscriber* subscriber) {
    if (subscriber == nullptr) return;
    if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) != m_subscribers.end())
        return;
    m_subscribers.push_back(subscriber);
    std::lock_guard lock(m_recordMutex);
    m_recordSubscribers.push_back(subscriber);
}

void AcquisitionFeed::unsubscribe(FeedSubscriber* subscriber) {
    {
        std::lock_guard lock(m_recordMutex);
        std::erase(m_recordSubscribers, subscriber);
    }
    // Erasing now would shift the entries under tellAll's index: if A of A, B, C left during its
    // own call, B would move to 0 and be skipped.
    if (m_telling > 0) {
        std::replace(m_subscribers.begin(), m_subscribers.end(), subscriber,
                     static_cast<FeedSubscriber*>(nullptr));
    } else {
        std::erase(m_subscribers, subscriber);
    }
}

template <class Call>
void AcquisitionFeed::tellAll(Call call) {
    ++m_telling;
    // By index: a call may subscribe (appending) or unsubscribe (nulling) meanwhile.
    const std::size_t n = m_subscribers.size();
    for (std::size_t i = 0; i < n && i < m_subscribers.size(); ++i) {
        if (FeedSubscriber* s = m_subscribers[i]) call(*s);
    }
    // News told from within a call nests (1, 2, 1), so only the outermost call, back at 0, may
    // compact the list.
    if (--m_telling == 0) std::erase(m_subscribers, nullptr);
}

void AcquisitionFeed::publishRecord(const FeedRecord& record) {
    // Held through every recordTaken, which therefore must not subscribe or unsubscribe: the mutex
    // is not recursive.
    std::lock_guard lock(m_recordMutex);
    for (FeedSubscriber* s : m_recordSubscribers) s->recordTaken(record);
}

void AcquisitionFeed::tellAcquisitionStarting() {
    tellAll([](FeedSubscriber& s) { s.acquisitionStarting(); });
}

void AcquisitionFeed::tellAcquisitionStarted() {
    tellAll([](FeedSubscriber& s) { s.acquisitionStarted(); });
}

void AcquisitionFeed::tellAcquisitionStopped() {
    tellAll([](FeedSubscriber& s) { s.acquisitionStopped(); });
}

void AcquisitionFeed::tellInstrumentsChanged(InstrumentsChange change, int slot) {
    // Set before the telling, so subscribers already see it true.
    if (change == InstrumentsChange::Scanned || change == InstrumentsChange::Disconnected)
        m_instrumentsKnown = true;
    tellAll([change, slot](FeedSubscriber& s) { s.instrumentsChanged(change, slot); });
}

void AcquisitionFeed::tellEventLogged(const std::string& text) {
    tellAll([&text](FeedSubscriber& s) { s.eventLogged(text); });
}

void AcquisitionFeed::tellAlarmNews(const AlarmNews& news) {
    tellAll([&news](FeedSubscriber& s) { s.alarmNews(news); });
}

}  // namespace tvx
