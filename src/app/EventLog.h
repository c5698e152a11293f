#pragma once
// "system.log": a time-stamped record of what the program did in this run, created anew
// at each start, and the same lines in the main panel's event log box.

#include <cstdio>
#include <functional>
#include <string>

namespace tvx {

class Clock;
class MainView;

inline constexpr int kEventAppend = 0;
inline constexpr int kEventCreate = 1;
inline constexpr int kEventClose = 2;

class EventLog {
  public:
    // `dataFolder` is read at each call, so the folder resolved by LoadSettings applies.
    EventLog(Clock& clock, MainView& view, const std::string& dataFolder);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // kind 1 creates the log (text unused), kind 0 appends one event, kind 2 closes the
    // log (text unused). Returns 0; -1 when the clock cannot be read (the event is lost);
    // -2 when the file cannot be created. An event while the file is not open still
    // reaches the event log box.
    int LogSystemEvent(const std::string& text, int kind = kEventAppend);

    [[nodiscard]] bool isOpen() const { return m_file != nullptr; }

    // Called with the text of every appended event (kind 0), after it was written, on the
    // caller's thread. Empty calls no one.
    void setListener(std::function<void(const std::string&)> listener) {
        m_listener = std::move(listener);
    }

  private:
    Clock& m_clock;
    MainView& m_view;
    const std::string& m_dataFolder;
    std::FILE* m_file = nullptr;
    std::function<void(const std::string&)> m_listener;
};

}  // namespace tvx
