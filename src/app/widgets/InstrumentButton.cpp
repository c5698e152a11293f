/*
 * Paints a push button with a picture above two centred lines, the model name in bold and the
 * button's text. The style draws the bevel and the focus frame, and paintEvent places everything
 * between them by hand. The setters only store a value and schedule a repaint.
 */
#include "app/widgets/InstrumentButton.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include "app/widgets/InstrumentPicture.h"

namespace tvx {

namespace {
constexpr int kMargin = 5;
}

InstrumentButton::InstrumentButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    // Full height where the window has room, down to the smaller picture where it has not.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void InstrumentButton::setPictureNumber(int number) {
    if (number == m_picture) return;
    m_picture = number;
    update();
}

void InstrumentButton::setModelName(const QString& name) {
    if (name == m_modelName) return;
    m_modelName = name;
    setAccessibleDescription(name);
    update();
}

// With a 16 pixel line height the hint is 10 + 56 + 32 + 4 = 102 high. A text 160 wide gives a
// width of 180, one 120 wide stays at 150. The model name does not count; paintEvent elides it
// when it is too long.
QSize InstrumentButton::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    const int w = std::max(150, fm.horizontalAdvance(text()) + 4 * kMargin);
    return {w, 2 * kMargin + 56 + 2 * fm.height() + 4};
}

QSize InstrumentButton::minimumSizeHint() const {
    const QFontMetrics fm = fontMetrics();
    return {100, 2 * kMargin + 32 + 2 * fm.height()};
}

void InstrumentButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, opt);

    // Two text lines at the bottom, the picture fills what is left above them.
    QFont nameFont = font();
    nameFont.setBold(true);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics textMetrics(font());
    const QRect inner = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const int textLine = textMetrics.height();
    const int nameLine = nameMetrics.height();
    // A height of 102 with 16 pixel lines leaves 92 - 32 - 2 = 58 for the picture. The lower bound
    // of 0 avoids a negative height on a very small button.
    const QRect pictureRect(inner.left(), inner.top(), inner.width(),
                            std::max(0, inner.height() - textLine - nameLine - 2));
    InstrumentPicture::paint(p, pictureRect, m_picture);

    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    p.setPen(palette().color(group, QPalette::ButtonText));
    // QRect::bottom() is the last row inside the rectangle, so + 2 leaves one empty row below the
    // picture, while + 1 further down puts the text directly under the name.
    const QRect nameRect(inner.left(), pictureRect.bottom() + 2, inner.width(), nameLine);
    p.setFont(nameFont);
    p.drawText(nameRect, Qt::AlignHCenter | Qt::AlignVCenter,
               nameMetrics.elidedText(m_modelName, Qt::ElideRight, inner.width()));
    const QRect textRect(inner.left(), nameRect.bottom() + 1, inner.width(), textLine);
    p.setFont(font());
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter,
               textMetrics.elidedText(text(), Qt::ElideRight, inner.width()));

    // Drawn last so that the frame lies on top of the picture and text.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace tvx
