/*
 * Paints a thermometer from top to bottom: label, value, then a glass tube ending in a bulb, with
 * the scale to its left. The space below the value fixes two heights, yMin and yMax, and both the
 * liquid and the ticks are placed between them through scaleFraction, so the column's top can be
 * read against the scale. Label and value are painted before the size check and remain when there
 * is no room for the tube.
 */
#include "graph/widgets/Thermometer.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cmath>

#include "widgets/ReadableColors.h"

namespace tvx {

Thermometer::Thermometer(QWidget* parent) : ValueIndicator(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void Thermometer::setLiquidColor(const QColor& color) {
    if (color == m_liquid) return;
    m_liquid = color;
    update();
}

void Thermometer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const double margin = std::max(3.0, w * 0.04);

    // Label: up to two lines.
    const QFont labelFont = scaledFont(std::clamp(std::min(w * 0.12, h * 0.05), 9.0, 16.0));
    p.setFont(labelFont);
    p.setPen(palette().color(QPalette::WindowText));
    // Two lines are reserved even for a short label, so the tube's position doesn't depend on the
    // label's length.
    const double labelHeight = QFontMetricsF(labelFont).lineSpacing() * 2;
    const QRectF labelRect(margin, margin, w - 2 * margin, labelHeight);
    p.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, label());

    // Value.
    const QFont valueFont = scaledFont(std::clamp(std::min(w * 0.22, h * 0.075), 11.0, 34.0), true);
    p.setFont(valueFont);
    p.setPen(shownTextColor());
    const double valueHeight = QFontMetricsF(valueFont).height();
    const QRectF valueRect(margin, labelRect.bottom() + 2, w - 2 * margin, valueHeight);
    p.drawText(valueRect, Qt::AlignCenter, displayText());

    // Tube and bulb.
    const double top = valueRect.bottom() + margin;
    const double bottom = h - margin;
    const double tube = std::clamp(w * 0.13, 6.0, 24.0);
    const double bulb = tube * 2.1;
    // Right of the middle, which leaves the wider left side for ticks and numbers: at a width of
    // 100 the centre is at 64 and the tube 13 wide.
    const double cx = w * 0.64;
    const double tubeTop = top + tube / 2;
    const double bulbCentre = bottom - bulb / 2;
    if (bulbCentre - tubeTop < tube * 2) return;             // too small to draw a scale
    // Lies above the bulb, so the lowest value still shows in the tube. Since y grows downwards,
    // yMin is the larger number of the two.
    const double yMin = bulbCentre - bulb / 2 - tube * 0.4;  // the scale's minimum
    const double yMax = tubeTop + tube * 0.3;                // and maximum

    QPainterPath glass;
    glass.addRoundedRect(QRectF(cx - tube / 2, top, tube, bulbCentre - top), tube / 2, tube / 2);
    glass.addEllipse(QPointF(cx, bulbCentre), bulb / 2, bulb / 2);
    // Tube and bulb overlap; the winding rule fills the overlap, where the default odd-even rule
    // would leave a hole. simplified() then merges both into one outline without inner edges.
    glass.setFillRule(Qt::WindingFill);
    // The glass in the palette's field colour, outlined so it stands out of the window.
    const QPalette& pal = palette();
    const QColor glassEdge =
        readableOn(mixColors(pal.color(QPalette::Window), pal.color(QPalette::WindowText), 0.45),
                   pal.color(QPalette::Window), kMinimumOutlineContrast);
    p.setPen(QPen(glassEdge, std::max(1.0, tube * 0.08)));
    p.setBrush(pal.color(QPalette::Base));
    p.drawPath(glass.simplified());

    // Liquid column.
    const double column = tube * 0.5;
    // With yMin = 200 and yMax = 40, a fraction of 0.25 gives 200 - 0.25 * 160 = 160.
    const double level = yMin - scaleFraction() * (yMin - yMax);
    p.setPen(Qt::NoPen);
    p.setBrush(m_liquid);
    // The column reaches down to the bulb's centre, not just to yMin, so liquid and bulb join at
    // every level.
    p.drawRoundedRect(QRectF(cx - column / 2, level, column, bulbCentre - level), column / 2,
                      column / 2);
    p.drawEllipse(QPointF(cx, bulbCentre), bulb * 0.36, bulb * 0.36);

    // Scale: major ticks with numbers, minor ticks between.
    const double lo = std::min(minimum(), maximum());
    const double hi = std::max(minimum(), maximum());
    if (hi <= lo) return;
    const QFont tickFont = scaledFont(std::clamp(std::min(w * 0.1, tube * 0.75), 8.0, 13.0));
    const double tickSpacing = QFontMetricsF(tickFont).height() * 1.6;
    // Major ticks get at least 1.6 text heights each: 160 pixels at a spacing of 24 allow 6 steps.
    // The lower bound of 1 keeps the step count valid on a short tube.
    const int maxSteps = std::max(1, static_cast<int>((yMin - yMax) / tickSpacing));
    const double step = niceStep(hi - lo, maxSteps);
    const double minor = step / 5;
    const double tickRight = cx - tube / 2 - 2;
    const double majorLength = std::max(4.0, tube * 0.45);
    p.setFont(tickFont);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    // The same mapping as for the liquid level; changing one without the other would make the
    // scale misread.
    const auto yOf = [&](double v) { return yMin - scaleFraction(v) * (yMin - yMax); };
    // Indices count minor steps from zero, so ticks fall on round values whatever the limits. From
    // 15 with a minor step of 2, the first index is ceil(7.5) = 8, at 16, and the first numbered
    // tick is index 10, at 20.
    const auto firstTick = static_cast<long long>(std::ceil(lo / minor - 1e-9));
    const auto lastTick = static_cast<long long>(std::floor(hi / minor + 1e-9));
    for (long long i = firstTick; i <= lastTick && i - firstTick < 1000; ++i) {
        const double v = double(i) * minor;
        const bool major = i % 5 == 0;
        const double y = yOf(v);
        const double length = major ? majorLength : majorLength * 0.5;
        p.drawLine(QPointF(tickRight - length, y), QPointF(tickRight, y));
        if (major) {
            const QString text = QString::number(std::abs(v) < step * 1e-6 ? 0.0 : v, 'g', 6);
            // The box is centred on the tick's height and ends 2 pixels before the tick, so
            // right-aligned numbers line up along it.
            const QRectF r(0, y - tickSpacing / 2, tickRight - length - 2, tickSpacing);
            p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

}  // namespace tvx
