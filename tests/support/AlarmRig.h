#pragma once
// An AlarmCenter on a station of its own (temporary data folder, virtual clock, fake main
// panel) whose Acquisition the test plays: it starts and stops it and hands records to the
// station's acquisition feed as the acquisition thread would, then lets the center take
// them. Instrument 1 has
// four enabled channels from global channel 1, named "Winding A", "Winding B", "Top oil",
// "Core", with thresholds -50 and 250.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "FakeMainView.h"
#include "TempDir.h"
#include "alarms/AlarmCenter.h"
#include "model/Station.h"
#include "testkit/ScriptedDialogs.h"
#include "testkit/VirtualClock.h"

namespace tvx::test {

class AlarmRig {
  public:
    AlarmRig();

    // Starts Acquisition for the center through the station's feed (the thresholds, names
    // and timings are taken then).
    void start() { station.feed.tellAcquisitionStarting(); }
    // One tick: `values` by channel index (slot x 16 + channel), with the alarm state the
    // acquisition gives them; every other channel reads 20.0. The center takes it at once.
    void tick(std::vector<std::pair<int, float>> values, bool take = true);
    void stop() { station.feed.tellAcquisitionStopped(); }

    // The event-log lines shown so far that contain `part`.
    [[nodiscard]] int eventLines(const std::string& part) const;
    [[nodiscard]] std::string alarmLog() const { return dataDir.read("alarms.log"); }

    TempDir dataDir;
    VirtualClock clock;
    ScriptedDialogs dialogs;
    FakeMainView view;
    Station station;
    AlarmCenter center;
    std::array<int, 64> lastStates{};
    double seconds = 0.0;                 // the tick's time, +0.1 s each tick
    std::int64_t wallMs = 1700000000000;  // the tick's wall-clock time
};

}  // namespace tvx::test
