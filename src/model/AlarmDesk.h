#pragma once
// Where an outlet of the acquisition feed acknowledges alarms for someone outside the
// program (the plant over MQTT, a SCADA system): the alarm center implements it and
// registers itself with the feed. User-interface thread.

#include <string>

#include "model/AlarmTypes.h"

namespace tvx {

class AlarmDesk {
  public:
    virtual ~AlarmDesk() = default;
    // Every unacknowledged alarm of global channel `channel` / every one, acknowledged by
    // `by`; returns how many were.
    virtual int acknowledgeChannel(int channel, const std::string& by, AckSource source) = 0;
    virtual int acknowledgeAll(const std::string& by, AckSource source) = 0;
};

}  // namespace tvx
