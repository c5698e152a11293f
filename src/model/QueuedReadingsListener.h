#pragma once
// Told, on the acquisition thread, of every record written to DisplayQueue: the feed of the
// publishing, which hands the record to the user-interface thread at once instead of
// waiting up to a tick for it. An implementation copies what it needs and returns at
// once: it never waits for the user-interface thread or the network.

#include <cstdint>

#include "model/Readings.h"

namespace tvx {

class QueuedReadingsListener {
  public:
    virtual ~QueuedReadingsListener() = default;
    // `queuedAtMs`: the wall-clock time of the write, milliseconds since the Unix epoch.
    virtual void readingsQueued(const ReadingsRecord& readings, std::int64_t queuedAtMs) = 0;
};

}  // namespace tvx
