#pragma once
// Where an onlooker of the application core (the publishing, the alarms) signs up for its
// news: the scans and the start and end of Acquisition (AppObserver), every record of
// readings the acquisition thread queues (QueuedReadingsListener), and the same records
// with their alarm states (AlarmWatcher). The core implements it. One onlooker of each
// kind; null tells no one. Not owned: an onlooker signs off (null) before
// it goes. Called on the user-interface thread.

namespace tvx {

class AlarmWatcher;
class AppObserver;
class QueuedReadingsListener;

class CoreFeeds {
  public:
    virtual ~CoreFeeds() = default;

    virtual void setObserver(AppObserver* observer) = 0;
    // Once this returns, the previous listener is no longer called.
    virtual void setQueuedReadingsListener(QueuedReadingsListener* listener) = 0;
    // True once a scan has ended (or the Instruments were disconnected): from then on the
    // Instrument table says what the station has. Before, nothing is known of it.
    [[nodiscard]] virtual bool instrumentsKnown() const = 0;
    // Call outside Acquisition. Once this returns, the previous watcher is no longer called.
    virtual void setAlarmWatcher(AlarmWatcher* watcher) = 0;
};

}  // namespace tvx
