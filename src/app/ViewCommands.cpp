// The channel list the views draw, the commands that open the views, the trend point of
// the tick, the value-view refresh and the stored limits of the views. The widgets that
// show the views are reached through ViewHost only.

#include "app/Application.h"

namespace tvx {

// Lists the channels to draw in slot order, each as slot x 16 + channel: slot 2, channel 3 gives
// 35. The same number indexes the readings and alarm states. Returns how many are listed.
int Application::RebuildViews() {
    m_refreshBusy = false;
    m_plotBusy = false;
    GraphChannelList.clear();
    for (int slot = 0; slot < m_station.records.table.InstrumentCount && slot < kMaxInstruments; ++slot) {
        for (int ch = 0; ch < m_station.records.eeprom[slot].ChannelCount && ch < kChannelsPerInstrument;
             ++ch) {
            // A channel needs both the low bit of Enable and its graph flag to be listed.
            if ((m_station.records.channels[ch][slot].Enable & 0x01) == 0) continue;
            if (m_station.records.devFile[slot].GraphEnable[ch] == 0) continue;
            GraphChannelList.push_back(slot * kChannelsPerInstrument + ch);
        }
    }
    // Told last, when the list is complete.
    if (m_viewHost != nullptr) m_viewHost->rebuildOpenViews();
    return static_cast<int>(GraphChannelList.size());
}

// Returns whether a listed channel has an alarm, even with no value view open. A call made during
// a refresh returns false at once, which says nothing about alarms.
bool Application::RefreshValueViews() {
    if (m_refreshBusy) return false;
    m_refreshBusy = true;
    bool alarm = false;
    for (int index : GraphChannelList) {
        if (DisplayAlarmStates[static_cast<std::size_t>(index)] != 0) {
            alarm = true;
            break;
        }
    }
    if (m_viewHost != nullptr &&
        (m_openWindows.thermometer || m_openWindows.digital || m_openWindows.analog)) {
        m_viewHost->refreshValueViews();
    }
    m_refreshBusy = false;
    return alarm;
}

void Application::openViewCommand(ViewKind kind) {
    if (scanInProgress()) return;
    // The view opens only once the switch to Acquisition has succeeded.
    if (SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView) != 0) return;
    if (m_viewHost != nullptr) m_viewHost->openView(kind);
}

void Application::PlotTrendPoint() {
    if (!m_openWindows.trend || m_plotBusy || m_viewHost == nullptr) return;
    const std::optional<CalendarTime> wall = clock().localTime();
    // Without a local time the point is skipped.
    if (!wall) return;
    m_plotBusy = true;
    m_trendValues.resize(GraphChannelList.size());
    for (std::size_t i = 0; i < GraphChannelList.size(); ++i) {
        // Values follow the order of GraphChannelList, so entry i belongs to the i-th listed
        // channel.
        m_trendValues[i] = DisplayReadings.values[GraphChannelList[i]];
    }
    m_viewHost->plotTrendPoint(TrendPoint{clock().now(), *wall, m_trendValues});
    m_plotBusy = false;
}

// The limits are stored even when no view host is attached; the other scale setters do the same.
void Application::SetTrendRange(float max, float min) {
    m_station.settings.record.TrendMax = max;
    m_station.settings.record.TrendMin = min;
    if (m_viewHost != nullptr) m_viewHost->setTrendRange(max, min);
}

void Application::trends_max_min(float max, float min) {
    SetTrendRange(max, min);
}

void Application::set_trends_rate(float seconds) {
    m_station.settings.record.TrendRate = seconds;
    // The tick count derives from the rate, so the two must change together.
    trendTickCount = ticksForPeriod(seconds);
}

void Application::change_TH_mm(float max, float min) {
    m_station.settings.record.ThermoMax = max;
    m_station.settings.record.ThermoMin = min;
    if (m_viewHost != nullptr) m_viewHost->setThermometerScale(max, min);
}

void Application::change_AN_mm(float max, float min) {
    m_station.settings.record.AnalogMax = max;
    m_station.settings.record.AnalogMin = min;
    if (m_viewHost != nullptr) m_viewHost->setAnalogScale(max, min);
}

}  // namespace tvx
