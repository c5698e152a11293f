#pragma once
// The widgets behind the views' feed: opens, refreshes, rebuilds and closes the trend
// window and the thermometer, digital and analog windows, from the station's records and
// displayed readings and the feed's GraphChannelList, and passes the user's changes in the
// windows back to the feed's operations. It keeps the feed's open flags for the views.
// User-interface thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <array>
#include <optional>

#include "graph/widgets/TrendView.h"
#include "graph/widgets/ValueView.h"
#include "model/ViewHost.h"

namespace tvx {

struct InstrumentRecords;
class ViewFeed;

class ViewManager final : public QObject, public ViewHost {
    Q_OBJECT

  public:
    // The views are top-level windows owned by `windowParent` (the main window, or none).
    // `feed` and `dialogs` must outlive every call; the
    // destructor touches neither.
    ViewManager(ViewFeed& feed, QWidget* windowParent, QObject* parent = nullptr);
    ~ViewManager() override;

    // ViewHost.
    void openView(ViewKind kind) override;
    void rebuildOpenViews() override;
    void refreshValueViews() override;
    void plotTrendPoint(const TrendPoint& point) override;
    void closeAllViews() override;
    void setTrendRange(float max, float min) override;
    void setThermometerScale(float max, float min) override;
    void setAnalogScale(float max, float min) override;

    // The close buttons of the windows.
    void Close_trends() { CloseTrendView(); }
    void close_therm() { closeValueView(ViewKind::Thermometer); }
    void close_digital() { closeValueView(ViewKind::Digital); }
    void close_analog() { closeValueView(ViewKind::Analog); }

    // The open windows, null when closed.
    [[nodiscard]] TrendView* trendView() const { return m_trend; }
    [[nodiscard]] ValueView* valueView(ViewKind kind) const;

  private:
    void OpenTrendView(const std::optional<QRect>& place = std::nullopt);
    void CloseTrendView();
    void openValueView(ViewKind kind, const std::optional<QRect>& place = std::nullopt);
    void closeValueView(ViewKind kind);
    // Labels the indicators of a value view for its current page and hides the rest.
    void showPage(ViewKind kind);
    [[nodiscard]] static int globalChannel(const InstrumentRecords& records, int entry);
    void setOpenFlag(ViewKind kind, bool open);
    [[nodiscard]] bool isOpen(ViewKind kind) const;
    // Where a window is now: its position, and its size when `withSize`.
    [[nodiscard]] static QRect placeOf(const QWidget* window, bool withSize);
    static void showAt(QWidget* window, const std::optional<QRect>& place);
    static void discard(QWidget* window);

    ViewFeed& m_feed;
    QPointer<QWidget> m_windowParent;
    QPointer<TrendView> m_trend;
    std::array<QPointer<ValueView>, kViewCount> m_values;  // indexed by ViewKind; Trend unused
};

}  // namespace tvx
