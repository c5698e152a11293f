#pragma once
// Where a part of the program appends its event lines: the event log itself, or a holder
// that keeps the lines of a scan back until it is known whether they are worth showing.
// Implementations say from which threads they may be called.

#include <string>

namespace tvx {

class EventSink {
  public:
    virtual ~EventSink() = default;

    // Appends one event line (no line end).
    virtual void appendEvent(const std::string& text) = 0;
};

}  // namespace tvx
