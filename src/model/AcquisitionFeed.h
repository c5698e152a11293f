#pragma once
// The acquisition feed: the one place where every outlet of the station's readings signs
// up (the data log, the alarms, the publishing, and the outlets still to come: a SCADA
// link, a history). Each subscriber gets every tick's record with its alarm states and
// times, the start and end of Acquisition, the changes of the Instrument table, the
// event-log lines and the alarm center's transitions; see FeedSubscriber for the threads.
//
// The station owns one feed (Station::feed). The core tells it of the records and the
// modes, the event log of its lines, the alarm center of its alarms; everyone else only
// subscribes. Any number of subscribers, told in the order they subscribed. Not owned: a
// subscriber unsubscribes before it goes, and once unsubscribe() returns it is called no
// more from any thread.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "model/FeedSubscriber.h"

namespace tvx {

class AlarmDesk;

class AcquisitionFeed {
  public:
    AcquisitionFeed() = default;
    AcquisitionFeed(const AcquisitionFeed&) = delete;
    AcquisitionFeed& operator=(const AcquisitionFeed&) = delete;

    // User-interface thread; also from within a call of the feed (the newcomer is told
    // from the next news on). Subscribing twice changes nothing.
    void subscribe(FeedSubscriber* subscriber);
    // User-interface thread; also from within a call of the feed. Waits for a tick that is
    // being handed out.
    void unsubscribe(FeedSubscriber* subscriber);

    // True once a scan has ended (or the Instruments were disconnected): from then on the
    // Instrument table says what the station has. Before, nothing is known of it.
    [[nodiscard]] bool instrumentsKnown() const { return m_instrumentsKnown; }

    // Where alarms are acknowledged for someone outside the program; null while no alarm
    // center runs. The alarm center registers itself (and null before it goes).
    [[nodiscard]] AlarmDesk* alarmDesk() const { return m_alarmDesk; }
    void setAlarmDesk(AlarmDesk* desk) { m_alarmDesk = desk; }

    // --- what the producers tell (the core, the event log, the alarm center) ---
    // Acquisition thread.
    void publishRecord(const FeedRecord& record);
    // User-interface thread.
    void tellAcquisitionStarting();
    void tellAcquisitionStarted();
    void tellAcquisitionStopped();
    void tellInstrumentsChanged(InstrumentsChange change, int slot = -1);
    void tellEventLogged(const std::string& text);
    void tellAlarmNews(const AlarmNews& news);

  private:
    // Calls `call` on every subscriber, in order; one that unsubscribes meanwhile is not
    // called afterwards, one that subscribes is called from the next news on.
    template <class Call>
    void tellAll(Call call);

    // The user-interface thread's list; an entry that unsubscribed during a call is null
    // until the outermost call has ended.
    std::vector<FeedSubscriber*> m_subscribers;
    int m_telling = 0;
    // The acquisition thread's copy, changed only under m_recordMutex, which the thread
    // holds while it hands out a record.
    std::mutex m_recordMutex;
    std::vector<FeedSubscriber*> m_recordSubscribers;
    bool m_instrumentsKnown = false;
    AlarmDesk* m_alarmDesk = nullptr;
};

}  // namespace tvx
