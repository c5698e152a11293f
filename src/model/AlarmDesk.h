#pragma once
// Where an outlet of the acquisition feed asks the alarm center which alarms a channel has,
// and acknowledges alarms for someone outside the program (the plant over MQTT, a SCADA
// system): the alarm center implements it and registers itself with the feed.
// User-interface thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/AlarmTypes.h"
#include "model/ChannelRef.h"

namespace tvx {

// What the center has decided of one channel's alarms.
struct ChannelAlarms {
    std::array<bool, kAlarmKindCount> active{};  // indexed by AlarmKind
    int unacknowledged = 0;  // its alarms, active or left, that await acknowledgement
};

// Every alarm state of one channel, kind by kind (index: the AlarmKind's number).
struct ChannelAlarmStates {
    std::array<bool, kAlarmKindCount> active{};          // the alarm of that kind is active
    std::array<bool, kAlarmKindCount> unacknowledged{};  // an alarm of it waits for an ack
    bool shelved = false;                                // the channel's alarms are shelved

    [[nodiscard]] bool isActive(AlarmKind k) const { return active[static_cast<int>(k)]; }
    [[nodiscard]] bool isUnacknowledged(AlarmKind k) const {
        return unacknowledged[static_cast<int>(k)];
    }
    [[nodiscard]] bool anyActive() const {
        for (bool a : active)
            if (a) return true;
        return false;
    }
    [[nodiscard]] bool anyUnacknowledged() const {
        for (bool u : unacknowledged)
            if (u) return true;
        return false;
    }
};

// One alarm of one channel and kind that is active or waits for its acknowledgement: the
// newest of that channel and kind (a channel that flapped is one entry, with the number of
// its alarms still unacknowledged).
struct StandingAlarm {
    std::uint64_t alarmId = 0;  // the newest alarm's number
    ChannelRef channel;
    AlarmKind kind = AlarmKind::High;
    bool active = false;        // the newest alarm has not cleared
    bool acknowledged = false;  // every alarm of this channel and kind is acknowledged
    bool shelved = false;
    std::int64_t enteredMs = 0;
    std::int64_t clearedMs = 0;  // when the newest alarm cleared; 0 while active
    float value = 0.0f;          // as AlarmNews::value
    float threshold = 0.0f;
    FaultCause cause = FaultCause::None;
    int unacknowledgedCount = 0;  // alarms of this channel and kind not acknowledged
};

class AlarmDesk {
  public:
    virtual ~AlarmDesk() = default;
    // Every channel's alarms, slot-major (item (instrument - 1) x 16 + channel - 1); a
    // channel that does not exist has none.
    [[nodiscard]] virtual std::array<ChannelAlarms, 64> channelAlarms() const = 0;
    // The active threshold alarm (High, before Low) of channel `channel` (1..16) of
    // Instrument `instrument` (1..4), as the center last decided; nullopt for none or no
    // such channel.
    [[nodiscard]] virtual std::optional<AlarmKind> activeAlarm(int instrument,
                                                               int channel) const = 0;
    // Every alarm state of that channel, kind by kind, and its shelving (all false for no
    // such channel).
    [[nodiscard]] virtual ChannelAlarmStates channelAlarms(int instrument, int channel) const {
        (void)instrument;
        (void)channel;
        return {};
    }
    // The alarms that are active or unacknowledged, one per channel and kind, by channel
    // and kind.
    [[nodiscard]] virtual std::vector<StandingAlarm> standingAlarms() const { return {}; }
    // Every unacknowledged alarm of global channel `channel` / every one, acknowledged by
    // `by`; returns how many were.
    virtual int acknowledgeChannel(int channel, const std::string& by, AckSource source) = 0;
    virtual int acknowledgeAll(const std::string& by, AckSource source) = 0;
};

}  // namespace tvx
