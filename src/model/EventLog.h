#pragma once
// "system.log": a time-stamped record of what the program did in this run, created anew
// at each start, and the same lines in the main panel's event log box. The previous run's
// log is kept as "system.log.1".

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/EventSink.h"

namespace tvx {

class Clock;
class MainView;
class UiTaskQueue;

inline constexpr int kEventAppend = 0;
inline constexpr int kEventCreate = 1;
inline constexpr int kEventClose = 2;

class EventLog final : public EventSink {
  public:
    // `dataFolder` is read at each creation, so the folder resolved by LoadSettings
    // applies. The thread that constructs the log is taken as the user-interface thread;
    // events of other threads reach the event log box through `uiTasks` (when given).
    EventLog(Clock& clock, MainView& view, const std::string& dataFolder,
             UiTaskQueue* uiTasks = nullptr);
    ~EventLog() override;
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // kind 1 creates the log (text unused), kind 0 appends one event, kind 2 closes the
    // log (text unused). Returns 0; -1 when the clock cannot be read (the event is lost);
    // -2 when the file cannot be created. An event while the file is not open still
    // reaches the event log box.
    //
    // Events may be appended from any thread (the scan's port threads): each line is
    // stamped and written to the file at once, in one order for file and box. On the
    // user-interface thread the box shows it at once; from another thread it shows once
    // the user-interface thread runs its posted tasks. Create and close: user-interface
    // thread only.
    int LogSystemEvent(const std::string& text, int kind = kEventAppend);

    [[nodiscard]] bool isOpen() const;

    // EventSink: LogSystemEvent(text), from any thread.
    void appendEvent(const std::string& text) override { LogSystemEvent(text); }

    // Called with the text of every appended event (kind 0), after it was written, on the
    // user-interface thread and in the order of the lines: at once for its own events,
    // when they reach the box for those of other threads. Empty calls no one. Set it on
    // the user-interface thread. The station hands the lines to its acquisition feed.
    void setListener(std::function<void(const std::string&)> listener) {
        m_listener = std::move(listener);
    }

  private:
    // Shows the lines written so far and not shown yet (user-interface thread).
    void showPending(std::unique_lock<std::mutex>& lock);

    Clock& m_clock;
    MainView& m_view;
    const std::string& m_dataFolder;
    UiTaskQueue* m_uiTasks;
    const std::thread::id m_uiThread = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    // Lines written and not shown yet: the box text and the event text.
    std::vector<std::pair<std::string, std::string>> m_pending;
    bool m_showPosted = false;
    std::function<void(const std::string&)> m_listener;
};

}  // namespace tvx
