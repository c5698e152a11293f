/*
 * Sets up a station with one instrument and plays its acquisition by hand. The constructor writes
 * the settings and records directly. Each tick then builds a full 64-channel record, works out the
 * alarm states, moves both clocks on and publishes the record to the station's feed, keeping the
 * states for the next tick.
 */
#include "AlarmRig.h"

#include "model/Records.h"
#include "model/Settings.h"

namespace tvx::test {

AlarmRig::AlarmRig()
    : station(
          clock, dialogs, view, [this] { return std::optional(dataDir.folder()); }, nullptr),
      center(station, clock, "alice") {
    station.settings.DataFolder = dataDir.folder();
    InstrumentRecords& r = station.records;
    r.table.InstrumentCount = 1;
    r.eeprom[0].TypeCode = 17;
    r.eeprom[0].ChannelCount = 4;
    r.eeprom[0].Unit = 0;
    const char* names[] = {"Winding A", "Winding B", "Top oil", "Core"};
    for (int ch = 0; ch < 4; ++ch) {
        r.channels[ch][0].Enable = 1;
        r.devFile[0].AlarmLow[ch] = -50.0f;
        r.devFile[0].AlarmHigh[ch] = 250.0f;
        setFixedText(r.devFile[0].Name[ch], sizeof r.devFile[0].Name[ch], names[ch]);
    }
    r.devFile[0].FirstChannel = 0;
}

void AlarmRig::tick(std::vector<std::pair<int, float>> values, bool take) {
    DisplayRecord record{};
    for (int k = 0; k < 64; ++k) {
        record.readings.values[k] = 20.0f;
        record.alarmStates[k] = 0;
    }
    const DevFile& f = station.records.devFile[0];
    for (const auto& [k, v] : values) {
        record.readings.values[k] = v;
        // The acquisition's rule for a reading; a silent channel keeps the state of its last
        // reading, as the acquisition's table does.
        if (v == kChannelSilent) {
            record.alarmStates[k] = lastStates[k];
        } else if (v != kNoReadingYet) {
            // Both limits are exclusive: with -50 and 250, a reading of 250 gives 0, 260 gives 1
            // and -60 gives -1. Channels of later slots are judged by slot 0's thresholds too.
            record.alarmStates[k] = v > f.AlarmHigh[k % 16] ? 1 : (v < f.AlarmLow[k % 16] ? -1 : 0);
        }
    }
    for (int k = 0; k < 64; ++k) lastStates[k] = record.alarmStates[k];
    // Moved on before publishing, so the first record carries 0.1 s.
    seconds += 0.1;
    wallMs += 100;
    station.feed.publishRecord(FeedRecord{record, seconds, wallMs});
    if (take) center.takePending();
}

int AlarmRig::eventLines(const std::string& part) const {
    int n = 0;
    std::size_t at = 0;
    while ((at = view.eventLogBox.find(part, at)) != std::string::npos) {
        ++n;
        // Steps past the whole match, so part must not be empty; two matches in one line count
        // twice.
        at += part.size();
    }
    return n;
}

}  // namespace tvx::test
