/*
 * Counts the decimals in a float's shortest text and, within limits, gives the spin box that many
 * before setting the value.
 */
#include "widgets/PeriodSpinBox.h"

#include <QSignalBlocker>
#include <algorithm>
#include <charconv>
#include <string_view>

namespace tvx {

PeriodSpinBox::PeriodSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    setDecimals(kMinDecimals);
}

int PeriodSpinBox::decimalsFor(float seconds) {
    char text[64];
    // Formatting the float itself turns 0.1f into "0.1"; widened to double first, it would print
    // many more digits.
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    if (ec != std::errc()) return kMinDecimals;
    const std::string_view shown(text, static_cast<std::size_t>(end - text));
    const std::size_t point = shown.find('.');
    const int decimals =
        point == std::string_view::npos ? 0 : static_cast<int>(shown.size() - point - 1);
    return std::clamp(decimals, kMinDecimals, kMaxDecimals);
}

void PeriodSpinBox::showStored(float seconds) {
    const QSignalBlocker block(this);
    // Decimals go first because setValue rounds to the current count: 0.25 needs two.
    setDecimals(decimalsFor(seconds));
    setValue(static_cast<double>(seconds));
}

}  // namespace tvx
