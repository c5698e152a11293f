#pragma once
// The views' feed: the channels the trend, thermometer, digital and analog views draw
// (GraphChannelList), the trend rate and its tick counter, the views' open flags, the
// commands that open the views and change their limits, the value-view refresh and the
// trend point of the 100 ms tick. It reads the station's records and displayed readings,
// stores the views' limits in its settings, and shows everything through a ViewHost. The
// core's 100 ms tick drives it as AcquisitionViews; it subscribes to the station's
// acquisition feed for the start of Acquisition (the views are rebuilt) and the
// disconnection of the Instruments (they close); a view command first switches to
// Acquisition through AcquisitionSwitch. The station builds one and hands it to the core;
// the window hands it to the view widgets.
// User-interface thread only; the station, clock and switch must outlive it.

#include <array>
#include <cstdint>
#include <vector>

#include "model/AcquisitionViews.h"
#include "model/FeedSubscriber.h"
#include "model/ViewHost.h"

namespace tvx {

class AcquisitionSwitch;
class Clock;
class Station;

class ViewFeed final : public AcquisitionViews, public FeedSubscriber {
  public:
    // Subscribes to the station's acquisition feed until destroyed.
    ViewFeed(Station& station, Clock& clock, AcquisitionSwitch& acquisition);
    ~ViewFeed() override;
    ViewFeed(const ViewFeed&) = delete;
    ViewFeed& operator=(const ViewFeed&) = delete;

    // The widgets that show the views; null shows nothing. Not owned.
    void setViewHost(ViewHost* host) { m_viewHost = host; }

    // AcquisitionViews.
    void initViews() override;
    bool RefreshValueViews() override;
    void countTrendTick() override;

    // FeedSubscriber: Acquisition starts (RebuildViews), every Instrument was disconnected
    // (closeAllViews).
    void acquisitionStarting() override { RebuildViews(); }
    void instrumentsChanged(InstrumentsChange change, int slot) override;

    // Rebuilds GraphChannelList from the records and reopens the open views. Returns the
    // list's length.
    int RebuildViews();
    // Closes every view.
    void closeAllViews();

    // The view buttons and menu entries: make sure Acquisition runs, then open the view
    // (or bring it to the front).
    void openView(ViewKind kind);
    void Open_Trends() { openView(ViewKind::Trend); }
    void Open_Therm() { openView(ViewKind::Thermometer); }
    void Open_Digital() { openView(ViewKind::Digital); }
    void Open_Analog() { openView(ViewKind::Analog); }
    // One point per trace of the open trend view, labelled with the clock time; nothing
    // when the view is closed or the clock cannot be read.
    void PlotTrendPoint();
    // Applies the trend view's temperature range and stores it in TrendMax / TrendMin.
    void SetTrendRange(float max, float min);
    // The trend view's limit controls and rate control.
    void trends_max_min(float max, float min);
    void set_trends_rate(float seconds);
    // The trend view's Auto choice for its temperature axis and its time span, stored in
    // TrendAutoRange (1.0 or 0.0) and TrendSpan (as TrendView::storedSpan gives it).
    void setTrendAutoRange(bool automatic);
    void setTrendSpan(float stored);
    // The thermometer and analog views' limit controls: store and rescale. No check that
    // the minimum is below the maximum.
    void change_TH_mm(float max, float min);
    void change_AN_mm(float max, float min);

    // The channels the views draw, as indices into DisplayReadings (slot x 16 + channel).
    [[nodiscard]] const std::vector<int>& GraphChannelList() const { return m_graphChannelList; }
    // Ticks of 0.1 s between trend points (from TrendRate), and the ticks counted so far.
    [[nodiscard]] std::uint32_t trendTickCount() const { return m_trendTickCount; }
    [[nodiscard]] std::uint32_t trendTickCounter() const { return m_trendTickCounter; }
    // Whether a view's window is open; the view host says when it opens and closes.
    [[nodiscard]] bool isOpen(ViewKind kind) const { return m_open[viewIndex(kind)]; }
    void setOpen(ViewKind kind, bool open) { m_open[viewIndex(kind)] = open; }
    // The records, settings and displayed readings the views are drawn from.
    [[nodiscard]] const Station& station() const { return m_station; }

  private:
    [[nodiscard]] bool anyValueViewOpen() const;

    Station& m_station;
    Clock& m_clock;
    AcquisitionSwitch& m_acquisition;
    ViewHost* m_viewHost = nullptr;
    std::vector<int> m_graphChannelList;
    std::uint32_t m_trendTickCounter = 0;
    std::uint32_t m_trendTickCount = 0;
    std::array<bool, kViewCount> m_open{};  // indexed by ViewKind
    bool m_refreshBusy = false;
    bool m_plotBusy = false;
    std::vector<float> m_trendValues;
};

}  // namespace tvx
