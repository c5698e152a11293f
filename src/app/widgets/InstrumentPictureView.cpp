/*
 * Shows one numbered Instrument picture with a bold caption line below it. The setters store a
 * changed value and ask for a repaint; paintEvent() then takes the caption's height off the bottom
 * and gives InstrumentPicture the rest.
 */
#include "app/widgets/InstrumentPictureView.h"

#include <QPainter>

#include "app/widgets/InstrumentPicture.h"

namespace tvx {

InstrumentPictureView::InstrumentPictureView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void InstrumentPictureView::setPictureNumber(int number) {
    if (number == m_picture) return;
    m_picture = number;
    update();
}

void InstrumentPictureView::setCaption(const QString& caption) {
    if (caption == m_caption) return;
    m_caption = caption;
    setAccessibleDescription(caption);
    update();
}

QSize InstrumentPictureView::sizeHint() const {
    // Measured in bold, as paintEvent() draws it, and with or without a caption set: a 16 pixel
    // text line gives 160 by 114.
    QFont f = font();
    f.setBold(true);
    return {160, 96 + QFontMetrics(f).height() + 2};
}

QSize InstrumentPictureView::minimumSizeHint() const {
    return {100, 60 + fontMetrics().height()};
}

void InstrumentPictureView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFont f = font();
    f.setBold(true);
    const QFontMetrics fm(f);
    const int captionHeight = m_caption.isEmpty() ? 0 : fm.height() + 2;
    const QRectF pictureRect(0, 0, width(), std::max(0, height() - captionHeight));
    InstrumentPicture::paint(p, pictureRect, m_picture);
    if (captionHeight > 0) {
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(0, height() - captionHeight, width(), captionHeight), Qt::AlignCenter,
                   fm.elidedText(m_caption, Qt::ElideRight, width()));
    }
}

}  // namespace tvx
