/*
 * Paints the whole gauge in one paintEvent, from back to front: label, face, graduations, value
 * text, needle, hub and focus frame. All sizes derive from the dial radius or the widget's shorter
 * side, so nothing is kept between paints. Ticks and needle go through the same two mappings,
 * scaleFraction from value to a fraction of the scale and then fraction to angle, which keeps the
 * needle in line with the numbers.
 */
#include "graph/widgets/DialGauge.h"

#include <QPainter>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "widgets/ReadableColors.h"

namespace tvx {

namespace {
constexpr double kStartDegrees = 225.0;  // the minimum, lower left
constexpr double kSweepDegrees = 270.0;  // clockwise to the maximum, lower right
// A value at or below this limit, like NaN, is drawn as no reading.
constexpr double kMarkerLimit = -900.0;
}  // namespace

DialGauge::DialGauge(QWidget* parent) : ValueIndicator(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QColor DialGauge::valueBackground() const {
    return palette().color(QPalette::Base);  // the value stands on the face
}

QColor DialGauge::normalTextColor() const {
    // Text is the palette colour meant to be read on Base, which valueBackground returns.
    return palette().color(QPalette::Text);
}

void DialGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const double margin = std::max(3.0, std::min(w, h) * 0.03);

    const QFont labelFont = scaledFont(std::clamp(std::min(w, h) * 0.075, 9.0, 16.0));
    const double labelHeight = QFontMetricsF(labelFont).lineSpacing() * 1.15;
    const double side = std::min(w - 2 * margin, h - labelHeight - 3 * margin);
    // Checked before the first drawing call, so a widget this small stays empty, label included.
    if (side < 40) return;
    // The label and the dial as one block, centred in the widget.
    const double top = std::max(margin, (h - (labelHeight + margin + side)) / 2);
    p.setFont(labelFont);
    p.setPen(palette().color(QPalette::WindowText));
    const QString shownLabel =
        QFontMetricsF(labelFont).elidedText(label(), Qt::ElideRight, w - 2 * margin);
    p.drawText(QRectF(margin, top, w - 2 * margin, labelHeight), Qt::AlignCenter, shownLabel);

    const double r = side / 2;
    const QPointF c(w / 2, top + labelHeight + margin + r);
    // Turns a scale fraction into a point at the given radius. Fraction 0 lies at 225 degrees, 0.5
    // at 225 - 135 = 90 (straight up) and 1 at -45. The sine is subtracted because widget y grows
    // downwards.
    const auto at = [&](double fraction, double radius) {
        const double a = (kStartDegrees - kSweepDegrees * fraction) * std::numbers::pi / 180.0;
        return QPointF(c.x() + radius * std::cos(a), c.y() - radius * std::sin(a));
    };

    // Face: the palette's field colour, shaded towards the rim.
    const QPalette& pal = palette();
    const QColor base = pal.color(QPalette::Base);
    const QColor window = pal.color(QPalette::Window);
    QRadialGradient face(c, r);
    face.setColorAt(0.0, base);
    face.setColorAt(0.92, mixColors(base, window, 0.35));
    face.setColorAt(1.0, mixColors(base, pal.color(QPalette::Text), 0.18));
    const QColor rim = readableOn(mixColors(window, pal.color(QPalette::WindowText), 0.45), window,
                                  kMinimumOutlineContrast);
    p.setPen(QPen(rim, std::max(1.5, r * 0.03)));
    p.setBrush(face);
    p.drawEllipse(c, r, r);

    // Graduations.
    const double lo = std::min(minimum(), maximum());
    // Ordered limits let the tick loop run upwards even when minimum and maximum are given in
    // reverse; equal limits get no graduations.
    const double hi = std::max(minimum(), maximum());
    const QColor ink = readableOn(pal.color(QPalette::Text), base);
    if (hi > lo) {
        const QFont tickFont = scaledFont(std::clamp(r * 0.15, 8.0, 18.0));
        const QFontMetricsF tfm(tickFont);
        // Room for the numbers along the arc decides how many there are.
        const double arcLength = 0.70 * r * kSweepDegrees * std::numbers::pi / 180.0;
        // The numbers sit near 0.70 of the radius, so with r = 100 the arc is about 330 pixels; if
        // "0000" is 40 wide, 330 / 44 allows 7 steps. The clamp keeps the result between 2 and 10.
        const int maxSteps =
            std::clamp(static_cast<int>(arcLength / (tfm.horizontalAdvance("0000") * 1.1)), 2, 10);
        const double step = niceStep(hi - lo, maxSteps);
        const double minor = step / 5;
        // Ticks are whole multiples of the minor step, not offsets from the minimum. From -10 with
        // a minor step of 4 the first index is ceil(-2.5) = -2, at -8. The 1e-9 keeps a tick on
        // the limit itself when the division is off by a rounding error.
        const auto firstTick = static_cast<long long>(std::ceil(lo / minor - 1e-9));
        const auto lastTick = static_cast<long long>(std::floor(hi / minor + 1e-9));
        p.setFont(tickFont);
        // Each value is computed from its index, so rounding errors don't add up; the 1000 bounds
        // the work of a single paint.
        for (long long i = firstTick; i <= lastTick && i - firstTick < 1000; ++i) {
            const double v = double(i) * minor;
            // Five minor steps make a major one, so index 0 and with it the value 0 falls on a
            // numbered tick; this holds for negative indices too.
            const bool major = i % 5 == 0;
            const double f = scaleFraction(v);
            p.setPen(QPen(ink, major ? std::max(1.5, r * 0.025) : 1.0));
            p.drawLine(at(f, r * (major ? 0.80 : 0.86)), at(f, r * 0.93));
            if (major) {
                const QString text = QString::number(std::abs(v) < step * 1e-6 ? 0.0 : v, 'g', 6);
                const QPointF centre = at(f, r * 0.64);
                const QRectF box(centre.x() - r * 0.3, centre.y() - tfm.height() / 2, r * 0.6,
                                 tfm.height());
                p.drawText(box, Qt::AlignCenter, text);
            }
        }
    }

    // Value text under the hub.
    const QFont valueFont = scaledFont(std::clamp(r * 0.22, 9.0, 40.0), true);
    p.setFont(valueFont);
    p.setPen(shownTextColor());
    // In the open quarter at the bottom, below the numbers of the two ends.
    p.drawText(QRectF(c.x() - r * 0.6, c.y() + r * 0.5, r * 1.2, r * 0.42), Qt::AlignCenter,
               displayText());

    // Needle and hub.
    const bool reading = value() > kMarkerLimit && !std::isnan(value());
    const QColor needle = reading ? QColor(0xb0, 0x1e, 0x1e) : QColor(0xa0, 0xa4, 0xa8);
    const QPointF tip = at(scaleFraction(), r * 0.84);
    const double a = (kStartDegrees - kSweepDegrees * scaleFraction()) * std::numbers::pi / 180.0;
    // Half the needle's width, at right angles to its direction: with the needle straight up, a is
    // 90 degrees and this is a purely horizontal offset of 0.035 r.
    const QPointF across(-std::sin(a) * r * 0.035, -std::cos(a) * r * 0.035);
    // A short tail on the far side of the centre, opposite the tip.
    const QPointF tail(c.x() - std::cos(a) * r * 0.12, c.y() + std::sin(a) * r * 0.12);
    const QPointF shape[] = {tail + across, tip, tail - across};
    p.setPen(Qt::NoPen);
    p.setBrush(needle);
    p.drawPolygon(shape, 3);
    // Drawn after the needle to cover its pivot; the pen is still off, so the hub has no outline.
    p.setBrush(ink);
    p.drawEllipse(c, r * 0.07, r * 0.07);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

}  // namespace tvx
