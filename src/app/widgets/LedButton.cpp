/*
 * Draws a bevelled push button with a lamp whose colour follows the checked state of
 * QAbstractButton. The setters store a changed value and request a repaint; paintEvent() draws
 * bevel, lamp, text and focus frame in that order, so that later parts lie over earlier ones.
 */
#include "app/widgets/LedButton.h"

#include <QPainter>
#include <QRadialGradient>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace tvx {

namespace {
constexpr int kMargin = 6;
}

LedButton::LedButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LedButton::setOn(bool on) {
    // The lamp has no flag of its own. setChecked() works although nextCheckState() is empty,
    // since Qt asks that hook on a click and not here.
    if (on == isChecked()) return;
    setChecked(on);
    update();
}

void LedButton::setOnColor(const QColor& color) {
    if (color == m_onColor) return;
    m_onColor = color;
    update();
}

QSize LedButton::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    const int lamp = fm.height();
    const int w = kMargin + lamp + kMargin + fm.horizontalAdvance(text()) + 2 * kMargin;
    const int h = fm.height() + 2 * kMargin + 4;
    return {w, h};
}

void LedButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    opt.initFrom(this);
    if (isDown())
        opt.state |= QStyle::State_Sunken;
    else
        opt.state |= QStyle::State_Raised;
    p.drawControl(QStyle::CE_PushButtonBevel, opt);

    // The lamp: as tall as the text, scaled with the widget's height.
    const int lamp = std::min(height() - 2 * kMargin, fontMetrics().height() + 2);
    // For a text height of 16 the hinted height is 32: the lamp is min(20, 18) = 18 wide, starts
    // at x 8 and y 7, and the text begins at 26 + 6 = 32.
    const QRectF lampRect(kMargin + 2, (height() - lamp) / 2.0, lamp, lamp);
    const QColor base = isChecked() ? m_onColor : QColor(0x55, 0x5a, 0x55);
    QRadialGradient glow(lampRect.center() - QPointF(lamp / 5.0, lamp / 5.0), lamp * 0.7);
    glow.setColorAt(0.0, base.lighter(isChecked() ? 170 : 130));
    glow.setColorAt(1.0, base.darker(isChecked() ? 110 : 150));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Shadow), 1));
    p.setBrush(glow);
    p.drawEllipse(lampRect);

    QRect textRect = rect().adjusted(int(lampRect.right()) + kMargin, 0, -kMargin, 0);
    QFont f = font();
    // Bold follows the lamp, so the state can be told without its colour.
    f.setBold(isChecked());
    p.setFont(f);
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace tvx
