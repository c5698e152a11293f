#pragma once
// Alarm events as event-style lines ("14:02:07=> High alarm entered: CH 12 ..."), for a
// station without a screen, which prints them on standard output beside its event-log
// lines. User-interface thread only.

#include <functional>
#include <string>

#include "alarms/AlarmListener.h"

namespace tvx {

class AlarmLinePrinter final : public AlarmListener {
  public:
    // `out` takes each line, its line end included.
    explicit AlarmLinePrinter(std::function<void(const std::string&)> out)
        : m_out(std::move(out)) {}

    void alarmEntered(const AlarmEvent& enter) override {
        print(enter.timeMs, alarmEventText(enter));
    }
    void alarmLeft(const AlarmEvent& leave) override { print(leave.timeMs, alarmEventText(leave)); }
    void alarmAcknowledged(const AlarmEvent& enter, AckSource) override {
        print(enter.acknowledgedAtMs, alarmAckText(enter));
    }
    void shelvingChanged(int, std::int64_t timeMs, const std::string& line) override {
        print(timeMs, line);
    }

  private:
    void print(std::int64_t ms, const std::string& text) {
        if (m_out) m_out(alarmClockTime(ms) + "=> " + text + "\n");
    }
    std::function<void(const std::string&)> m_out;
};

}  // namespace tvx
