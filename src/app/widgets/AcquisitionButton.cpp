/*
 * Paints a segmented ring as the button's icon. setFrame stores the frame and asks for a repaint;
 * paintEvent then takes the icon from frameIcon, which draws it on first use and keeps it while
 * the device pixel ratio stays the same.
 */
#include "app/widgets/AcquisitionButton.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace tvx {

namespace {
constexpr int kIconSize = 32;
}

AcquisitionButton::AcquisitionButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    setIconSize(QSize(kIconSize, kIconSize));
    setIcon(frameIcon());
}

void AcquisitionButton::setFrame(int frame) {
    // The frame indexes m_icons, so a value outside 0..6 must not be stored.
    if (frame < 0 || frame > kFrameCount) frame = 0;
    if (frame == m_frame) return;
    m_frame = frame;
    update();
}

QIcon AcquisitionButton::frameIcon() {
    const qreal ratio = devicePixelRatioF();
    if (ratio != m_iconRatio) {
        m_icons.fill(QIcon());
        m_iconRatio = ratio;
    }
    QIcon& icon = m_icons[static_cast<std::size_t>(m_frame)];
    if (icon.isNull()) icon = drawIcon(m_frame, ratio);
    return icon;
}

void AcquisitionButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.icon = frameIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
}

QIcon AcquisitionButton::drawIcon(int frame, qreal ratio) const {
    QPixmap pm(QSize(kIconSize, kIconSize) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(4, 4, kIconSize - 8, kIconSize - 8);
    const QColor rest(0x9a, 0xa5, 0xb1);
    const QColor lit(0x1e, 0x88, 0xe5);
    for (int i = 0; i < kFrameCount; ++i) {
        // Segments run clockwise from the top, with a small gap between them.
        const int start = (90 - i * 60 - 4) * 16;
        // Qt counts arcs in sixteenths of a degree, negative spans clockwise: segment 0 runs from
        // 86 to 34 degrees and segment 1 starts at 26, leaving a gap of 8.
        const int span = -52 * 16;
        p.setPen(QPen(i + 1 == frame ? lit : rest, 5, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(ring, start, span);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(frame != 0 ? lit : rest);
    p.drawEllipse(ring.center(), 3, 3);
    p.end();
    return QIcon(pm);
}

}  // namespace tvx
