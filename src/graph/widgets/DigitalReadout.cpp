/*
 * Lays the read-out out from top to bottom and left to right: the label takes its line height
 * first, and the swatch and display share what is left. The digit size is found by measuring a
 * sample text, so it follows the display box and not the current value. Both colour setters only
 * store and request a repaint; the colours are used at the next paintEvent.
 */
#include "graph/widgets/DigitalReadout.h"

#include <QFontDatabase>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace tvx {

DigitalReadout::DigitalReadout(QWidget* parent) : ValueIndicator(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setTextColor(QColor(0x00, 0xff, 0x00));
}

void DigitalReadout::setChannelColor(const QColor& color) {
    // An unchanged colour costs no repaint.
    if (color == m_channelColor) return;
    m_channelColor = color;
    update();
}

void DigitalReadout::setTextBackground(const QColor& color) {
    if (color == m_background) return;
    m_background = color;
    update();
}

void DigitalReadout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const double margin = std::max(2.0, h * 0.05);

    const QFont labelFont = scaledFont(std::clamp(h * 0.2, 9.0, 16.0));
    const QFontMetricsF lfm(labelFont);
    p.setFont(labelFont);
    p.setPen(palette().color(QPalette::WindowText));
    const QRectF labelRect(margin, margin, w - 2 * margin, lfm.height());
    p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
               lfm.elidedText(label(), Qt::ElideRight, labelRect.width()));

    const double top = labelRect.bottom() + margin;
    const double boxHeight = h - top - margin;
    // Too little height for a display leaves just the label.
    if (boxHeight < 8) return;
    const double swatch = std::min(boxHeight * 0.55, w * 0.12);
    p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
    p.setBrush(m_channelColor);
    p.drawRoundedRect(QRectF(margin, top + (boxHeight - swatch) / 2, swatch, swatch), 2, 2);

    // Starts two margins after the swatch and ends one margin before the right edge.
    const QRectF box(margin + swatch + margin * 2, top, w - swatch - 4 * margin, boxHeight);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(m_background);
    p.drawRoundedRect(box, 4, 4);

    // Digits as large as the display allows for "-000.0".
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setBold(true);
    digits.setPixelSize(100);
    // Text width grows nearly in proportion to pixel size, so one measurement at 100 is enough. If
    // the sample is 420 wide and the box 218, the width allows 100 * 210 / 420 = 50 pixels; a box
    // 60 high allows 43.2, and the smaller wins.
    const double widthAt100 = QFontMetricsF(digits).horizontalAdvance(QStringLiteral("-0000.0"));
    const double pixels = std::min(boxHeight * 0.72, 100.0 * (box.width() - 8) / widthAt100);
    // Never below 8 pixels, even if the text then exceeds the box.
    digits.setPixelSize(std::max(8, static_cast<int>(pixels)));
    const QRectF textRect = box.adjusted(6, 0, -std::max(6.0, box.width() * 0.05), 0);
    p.setFont(digits);
    p.setPen(shownTextColor());
    p.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, displayText());

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

}  // namespace tvx
