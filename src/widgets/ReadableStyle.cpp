/*
 * Lets the wrapped style paint each primitive, then draws an outline over check box and radio
 * button indicators. Its colour is worked out from the option's palette at every paint, so nothing
 * is cached.
 */
#include "widgets/ReadableStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include "widgets/ReadableColors.h"

namespace tvx {

ReadableStyle::ReadableStyle(QStyle* base) : QProxyStyle(base) {}

QColor ReadableStyle::indicatorOutline(const QColor& window, const QColor& text) {
    // Black text on white starts from grey 128, about 3.9:1, and keeps it.
    return readableOn(mixColors(window, text, 0.5), window, kMinimumOutlineContrast);
}

void ReadableStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool box = element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck;
    const bool radio = element == PE_IndicatorRadioButton;
    if ((!box && !radio) || option == nullptr) return;
    const bool enabled = (option->state & State_Enabled) != 0;
    const QPalette& pal = option->palette;
    QColor outline = indicatorOutline(pal.color(QPalette::Window), pal.color(QPalette::WindowText));
    // A disabled frame fades 40% back towards the window and may drop below the outline minimum.
    if (!enabled) outline = mixColors(pal.color(QPalette::Window), outline, 0.6);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, radio);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(outline, 1));
    // Inset by half a pixel, the 1-wide pen covers whole pixels inside the rectangle.
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (radio) {
        painter->drawEllipse(r);
    } else {
        painter->drawRoundedRect(r, 1.5, 1.5);
    }
    painter->restore();
}

void installReadableStyle() {
    QStyle* current = QApplication::style();
    // A fresh instance, since setStyle deletes the application's previous style, which the proxy
    // must not be wrapping.
    QStyle* base = current != nullptr ? QStyleFactory::create(current->name()) : nullptr;
    QApplication::setStyle(new ReadableStyle(base));
}

}  // namespace tvx
