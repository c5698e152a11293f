#pragma once
// The station's views, one row each: the trend and the three value views (thermometer,
// digital, analog). Whatever lists the views reads this table: the views' feed keeps an
// open flag per row, the view manager a window per value view, the main window a Views
// menu entry and a button per row, in the table's order. The table holds plain text, so
// that every layer may read it; the widgets translate `name` with their own tr().

#include <array>
#include <cstddef>

namespace tvx {

enum class ViewKind { Trend, Thermometer, Digital, Analog };

struct ViewDescription {
    ViewKind kind;
    // The menu entry, the button's text and accessible name, the window title.
    const char* name;
    const char* windowName;  // object name of the view's window
    const char* buttonName;  // object name of the main window's button
    const char* actionName;  // object name of the Views menu entry
    char shortcutKey;        // the menu entry's shortcut is Ctrl and this key
};

// In the order of the Views menu and of the main window's buttons; row n describes the
// kind numbered n, so a kind indexes the table and every array of kViewCount entries.
inline constexpr std::array kViews = std::to_array<ViewDescription>({
    {ViewKind::Trend, "Trend", "trendView", "trendButton", "actionTrend", '1'},
    {ViewKind::Thermometer, "Thermometer", "thermometerView", "thermometerButton",
     "actionThermometer", '2'},
    {ViewKind::Digital, "Digital", "digitalView", "digitalButton", "actionDigital", '3'},
    {ViewKind::Analog, "Analog", "analogView", "analogButton", "actionAnalog", '4'},
});
inline constexpr std::size_t kViewCount = kViews.size();

[[nodiscard]] constexpr std::size_t viewIndex(ViewKind kind) {
    return static_cast<std::size_t>(kind);
}

[[nodiscard]] constexpr const ViewDescription& viewDescription(ViewKind kind) {
    return kViews[viewIndex(kind)];
}

// The thermometer, digital and analog views: a panel of channel values (ValueView).
[[nodiscard]] constexpr bool isValueView(ViewKind kind) {
    return kind != ViewKind::Trend;
}

static_assert(
    [] {
        for (std::size_t i = 0; i < kViews.size(); ++i) {
            if (viewIndex(kViews[i].kind) != i) return false;
        }
        return true;
    }(),
    "row n of kViews describes the kind numbered n");

}  // namespace tvx
