/*
 * Keeps the list of channels the views draw, and moves readings from the station to the view host.
 * RebuildViews fills the list from the instrument records; the value refresh and the trend plot
 * then both walk it, so it must be rebuilt when the records change. The two periodic calls,
 * RefreshValueViews and countTrendTick, are kept from re-entering by busy flags that a rebuild
 * clears. Limits and rates go to the station's settings whether or not a host is attached.
 */
#include "graph/ViewFeed.h"

#include <algorithm>
#include <optional>

#include "model/AcquisitionSwitch.h"
#include "model/Settings.h"
#include "model/Station.h"
#include "platform/Clock.h"

namespace tvx {

ViewFeed::ViewFeed(Station& station, Clock& clock, AcquisitionSwitch& acquisition)
    : m_station(station), m_clock(clock), m_acquisition(acquisition) {
    m_station.feed.subscribe(this);
}

ViewFeed::~ViewFeed() {
    // The feed holds a raw pointer to this object, so it has to be removed before the object goes
    // away.
    m_station.feed.unsubscribe(this);
}

void ViewFeed::instrumentsChanged(InstrumentsChange change, int) {
    if (change == InstrumentsChange::Disconnected) closeAllViews();
}

void ViewFeed::initViews() {
    m_open = {};
    m_trendTickCounter = 0;
    m_trendTickCount = ticksForPeriod(m_station.settings.record.TrendRate);
}

int ViewFeed::RebuildViews() {
    m_refreshBusy = false;
    m_plotBusy = false;
    m_graphChannelList.clear();
    const InstrumentRecords& r = m_station.records;
    for (int slot = 0; slot < r.table.InstrumentCount && slot < kMaxInstruments; ++slot) {
        for (int ch = 0; ch < r.eeprom[slot].ChannelCount && ch < kChannelsPerInstrument; ++ch) {
            // Only bit 0 decides; the other bits of Enable are ignored here.
            if ((r.channels[ch][slot].Enable & 0x01) == 0) continue;
            if (r.devFile[slot].GraphEnable[ch] == 0) continue;
            // Slot and channel are packed into one index: with 16 channels per slot, channel 3 of
            // slot 2 becomes 35.
            m_graphChannelList.push_back(slot * kChannelsPerInstrument + ch);
        }
    }
    // Comes after the list is complete, because the reopened views draw from it.
    if (m_viewHost != nullptr) m_viewHost->rebuildOpenViews();
    return static_cast<int>(m_graphChannelList.size());
}

bool ViewFeed::RefreshValueViews() {
    if (m_refreshBusy) return false;
    m_refreshBusy = true;
    bool alarm = false;
    // The alarm result doesn't depend on any view being open; one listed channel in alarm is
    // enough to end the scan.
    for (int index : m_graphChannelList) {
        if (m_station.display.DisplayAlarmStates[static_cast<std::size_t>(index)] != 0) {
            alarm = true;
            break;
        }
    }
    if (m_viewHost != nullptr && anyValueViewOpen()) m_viewHost->refreshValueViews();
    m_refreshBusy = false;
    return alarm;
}

void ViewFeed::countTrendTick() {
    // The comparison is >= because set_trends_rate can lower the count without resetting the
    // counter: at 30 ticks, a change from 50 to 10 plots on the next tick.
    if (++m_trendTickCounter >= m_trendTickCount) {
        PlotTrendPoint();
        m_trendTickCounter = 0;
    }
}

void ViewFeed::closeAllViews() {
    if (m_viewHost != nullptr) m_viewHost->closeAllViews();
}

bool ViewFeed::anyValueViewOpen() const {
    return std::any_of(kViews.begin(), kViews.end(), [this](const ViewDescription& view) {
        return isValueView(view.kind) && isOpen(view.kind);
    });
}

void ViewFeed::openView(ViewKind kind) {
    // When the switch to Acquisition is refused, no view opens.
    if (!m_acquisition.enterAcquisition()) return;
    if (m_viewHost != nullptr) m_viewHost->openView(kind);
}

void ViewFeed::PlotTrendPoint() {
    if (!isOpen(ViewKind::Trend) || m_plotBusy || m_viewHost == nullptr) return;
    const std::optional<CalendarTime> wall = m_clock.localTime();
    // Leaves before m_plotBusy is set, so a failed clock read can't block later points.
    if (!wall) return;
    m_plotBusy = true;
    // Value i belongs to entry i of the channel list.
    m_trendValues.resize(m_graphChannelList.size());
    for (std::size_t i = 0; i < m_graphChannelList.size(); ++i) {
        m_trendValues[i] = m_station.display.DisplayReadings.values[m_graphChannelList[i]];
    }
    m_viewHost->plotTrendPoint(TrendPoint{m_clock.now(), *wall, m_trendValues});
    m_plotBusy = false;
}

void ViewFeed::SetTrendRange(float max, float min) {
    m_station.settings.record.TrendMax = max;
    m_station.settings.record.TrendMin = min;
    if (m_viewHost != nullptr) m_viewHost->setTrendRange(max, min);
}

void ViewFeed::trends_max_min(float max, float min) {
    SetTrendRange(max, min);
}

void ViewFeed::set_trends_rate(float seconds) {
    m_station.settings.record.TrendRate = seconds;
    m_trendTickCount = ticksForPeriod(seconds);
}

void ViewFeed::setTrendAutoRange(bool automatic) {
    m_station.settings.record.TrendAutoRange = automatic ? 1.0f : 0.0f;
}

void ViewFeed::setTrendSpan(float stored) {
    m_station.settings.record.TrendSpan = stored;
}

void ViewFeed::change_TH_mm(float max, float min) {
    m_station.settings.record.ThermoMax = max;
    m_station.settings.record.ThermoMin = min;
    if (m_viewHost != nullptr) m_viewHost->setThermometerScale(max, min);
}

void ViewFeed::change_AN_mm(float max, float min) {
    m_station.settings.record.AnalogMax = max;
    m_station.settings.record.AnalogMin = min;
    if (m_viewHost != nullptr) m_viewHost->setAnalogScale(max, min);
}

}  // namespace tvx
