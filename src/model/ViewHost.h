#pragma once
// What the views' feed asks of the trend, thermometer, digital and analog views. The
// widgets implement it; without one (unit tests, benchmarks) the feed keeps its channel
// list and flags and shows nothing. Everything here runs on the user-interface thread.

#include <span>

#include "model/ViewTable.h"
#include "platform/Clock.h"

namespace tvx {

// One trend point: when it was taken and the values of the graphed channels, in the
// order of GraphChannelList. The values are only valid during the call.
struct TrendPoint {
    Clock::TimePoint when;   // steady clock: places the point on the time axis
    CalendarTime clockTime;  // local wall-clock time: labels the time axis
    std::span<const float> values;
};

class ViewHost {
  public:
    virtual ~ViewHost() = default;

    // OpenTrendView, OpenThermometerView, OpenDigitalView, OpenAnalogView: opens the
    // view from the current GraphChannelList, or brings it to the front when it is open.
    virtual void openView(ViewKind kind) = 0;
    // Closes every open view and opens it again at the same screen position (the digital
    // view also keeps its size), in the order trend, thermometer, analog, digital.
    virtual void rebuildOpenViews() = 0;
    // Writes the current DisplayReadings and alarm colours into the open value views.
    virtual void refreshValueViews() = 0;
    // Adds one point per trace to the open trend view.
    virtual void plotTrendPoint(const TrendPoint& point) = 0;
    // Closes every view (CloseTrendView and the three value-view closers).
    virtual void closeAllViews() = 0;
    // Applies a new temperature range to the open trend view and shows it in its controls.
    virtual void setTrendRange(float max, float min) = 0;
    // Applies a new scale to every thermometer (gauge) shown and to the view's controls.
    virtual void setThermometerScale(float max, float min) = 0;
    virtual void setAnalogScale(float max, float min) = 0;
};

}  // namespace tvx
