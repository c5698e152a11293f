#pragma once
// Where an outlet of the acquisition feed asks the alarm center which alarms a channel has,
// and acknowledges alarms for someone outside the program (the plant over MQTT, a SCADA
// system): the alarm center implements it and registers itself with the feed.
// User-interface thread.

#include <array>
#include <optional>
#include <string>

#include "model/AlarmTypes.h"

namespace tvx {

// What the center has decided of one channel's alarms.
struct ChannelAlarms {
    std::array<bool, kAlarmKindCount> active{};  // indexed by AlarmKind
    int unacknowledged = 0;  // its alarms, active or left, that await acknowledgement
};

class AlarmDesk {
  public:
    virtual ~AlarmDesk() = default;
    // Every channel's alarms, slot-major (item (instrument - 1) x 16 + channel - 1); a
    // channel that does not exist has none.
    [[nodiscard]] virtual std::array<ChannelAlarms, 64> channelAlarms() const = 0;
    // The active alarm of channel `channel` (1..16) of Instrument `instrument` (1..4), as
    // the center last decided; nullopt for none or no such channel.
    [[nodiscard]] virtual std::optional<AlarmKind> activeAlarm(int instrument,
                                                               int channel) const = 0;
    // Every unacknowledged alarm of global channel `channel` / every one, acknowledged by
    // `by`; returns how many were.
    virtual int acknowledgeChannel(int channel, const std::string& by, AckSource source) = 0;
    virtual int acknowledgeAll(const std::string& by, AckSource source) = 0;
};

}  // namespace tvx
