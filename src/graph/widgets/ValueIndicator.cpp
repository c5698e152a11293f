/*
 * Keeps an indicator's label, value, colours and scale, and derives from them the text, colours
 * and positions a subclass needs; no painting happens here. A setter that finds a change stores
 * it, then asks for a repaint, rebuilds the accessible texts, or both, depending on what the
 * change affects. Colours are worked out when asked for, from the palette and the virtual
 * background, so no stored result can go stale.
 */
#include "graph/widgets/ValueIndicator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "widgets/ReadableColors.h"

namespace tvx {

namespace {
constexpr double kMarkerLimit = -900.0;
}

QString ValueIndicator::valueText(double value) {
    if (value <= kMarkerLimit || std::isnan(value)) return QStringLiteral("---.-");
    return QString::asprintf("%.1f", value);
}

double ValueIndicator::niceStep(double span, int maxSteps) {
    span = std::abs(span);
    // An empty or NaN span, or no parts allowed, would break the logarithm or the division below.
    if (!(span > 0) || maxSteps < 1) return 1.0;
    const double raw = span / maxSteps;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // The round steps from the smallest that is large enough; of the first three, the
    // first that divides the span, so both ends of the scale get a number.
    std::vector<double> steps;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0, 20.0, 25.0, 50.0}) {
        // The tolerance keeps a step that equals raw but for rounding. As raw is less than 10
        // times magnitude, the factor 10 qualifies for a finite span and the list is not empty.
        if (m * magnitude >= raw * (1 - 1e-9)) steps.push_back(m * magnitude);
    }
    // Span 150 in at most 10 parts: raw is 15 and the candidates start 20, 25, 50. 150 / 20 is
    // 7.5, 150 / 25 is 6, so the step is 25.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, steps.size()); ++i) {
        const double parts = span / steps[i];
        if (std::abs(parts - std::round(parts)) < 1e-6) return steps[i];
    }
    return steps.front();
}

ValueIndicator::ValueIndicator(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::TabFocus);  // reachable from the keyboard, so a screen reader reads it
    updateAccessibility();
}

void ValueIndicator::setLabel(const QString& label) {
    if (label == m_label) return;
    m_label = label;
    setToolTip(label);
    updateAccessibility();
    update();
}

void ValueIndicator::setValue(double value) {
    if (value == m_value) return;
    m_value = value;
    updateAccessibility();
    update();
}

void ValueIndicator::setTextColor(const QColor& color) {
    if (color == m_textColor) return;
    m_textColor = color;
    update();
}

QColor ValueIndicator::valueBackground() const {
    return palette().color(QPalette::Window);
}

QColor ValueIndicator::normalTextColor() const {
    return palette().color(QPalette::WindowText);
}

QColor ValueIndicator::shownTextColor() const {
    return readableOn(m_textColor.isValid() ? m_textColor : normalTextColor(), valueBackground());
}

void ValueIndicator::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The default text colour and background come from the palette, so the painted colours can
    // change without a setter call.
    if (event->type() == QEvent::PaletteChange) update();
}

void ValueIndicator::setMinimum(double minimum) {
    if (minimum == m_minimum) return;
    m_minimum = minimum;
    update();
}

void ValueIndicator::setMaximum(double maximum) {
    if (maximum == m_maximum) return;
    m_maximum = maximum;
    update();
}

void ValueIndicator::setScale(double maximum, double minimum) {
    setMaximum(maximum);
    setMinimum(minimum);
}

void ValueIndicator::setStatusText(const QString& text) {
    if (text == m_statusText) return;
    m_statusText = text;
    updateAccessibility();
}

double ValueIndicator::scaleFraction(double v) const {
    const double span = m_maximum - m_minimum;
    if (span == 0 || std::isnan(v)) return 0.0;
    // A reversed scale works too, as both differences change sign: from 100 down to 0, the value
    // 25 gives -75 / -100 = 0.75.
    return std::clamp((v - m_minimum) / span, 0.0, 1.0);
}

QFont ValueIndicator::scaledFont(double pixels, bool bold) const {
    QFont f = font();
    f.setPixelSize(std::max(7, static_cast<int>(std::lround(pixels))));
    f.setBold(bold);
    return f;
}

void ValueIndicator::updateAccessibility() {
    setAccessibleName(m_label);
    QString description = valueText(m_value);
    if (!m_statusText.isEmpty()) description += QStringLiteral(", ") + m_statusText;
    setAccessibleDescription(description);
}

}  // namespace tvx
