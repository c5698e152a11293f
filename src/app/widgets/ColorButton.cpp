/*
 * Shows one opaque colour on a button and lets the user replace it. A click opens a menu built
 * once in the constructor; its named entries and the lazily made colour dialog both end in pick(),
 * which filters out invalid and unchanged colours, stores the new one through setColor() and then
 * emits colorPicked. Code that calls setColor() directly gets the same repaint and tooltip but no
 * signal. Painting reads m_color, the one piece of state these paths share.
 */
#include "app/widgets/ColorButton.h"

#include <QColorDialog>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <array>

namespace tvx {

namespace {

struct NamedColor {
    const char* name;
    QRgb rgb;
};

// The trace colours offered first: the sixteen the channels start with.
constexpr std::array<NamedColor, 16> kColors = {{
    {QT_TRANSLATE_NOOP("ColorButton", "Red"), 0xFF0000},
    {QT_TRANSLATE_NOOP("ColorButton", "Orange"), 0xFF9900},
    {QT_TRANSLATE_NOOP("ColorButton", "Yellow"), 0xFFFF00},
    {QT_TRANSLATE_NOOP("ColorButton", "Green"), 0x00FF00},
    {QT_TRANSLATE_NOOP("ColorButton", "Cyan"), 0x00FFFF},
    {QT_TRANSLATE_NOOP("ColorButton", "Blue"), 0x0000FF},
    {QT_TRANSLATE_NOOP("ColorButton", "Purple"), 0xCC00CC},
    {QT_TRANSLATE_NOOP("ColorButton", "White"), 0xFFFFFF},
    {QT_TRANSLATE_NOOP("ColorButton", "Pink"), 0xFA8CAA},
    {QT_TRANSLATE_NOOP("ColorButton", "Peach"), 0xF8B98F},
    {QT_TRANSLATE_NOOP("ColorButton", "Pale yellow"), 0xE8EC9B},
    {QT_TRANSLATE_NOOP("ColorButton", "Pale green"), 0xB0EB9C},
    {QT_TRANSLATE_NOOP("ColorButton", "Grey blue"), 0xB7CED0},
    {QT_TRANSLATE_NOOP("ColorButton", "Sky blue"), 0xA2C9E6},
    {QT_TRANSLATE_NOOP("ColorButton", "Lilac"), 0xEA97F0},
    {QT_TRANSLATE_NOOP("ColorButton", "Black"), 0x000000},
}};

// The 1-pixel pen adds a pixel to the right and bottom of drawRect, so a 15 x 15 rectangle fills
// the 16 x 16 pixmap exactly.
QIcon swatch(const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(color);
    p.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

}  // namespace

ColorButton::ColorButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("colorMenu"));
    for (const NamedColor& c : kColors) {
        // The table values have a zero alpha byte, which QColor(QRgb) ignores, so the colour is
        // opaque.
        const QColor color(c.rgb);
        QAction* action = m_menu->addAction(swatch(color), tr(c.name));
        action->setData(color);
        connect(action, &QAction::triggered, this, [this, color] { pick(color); });
    }
    m_menu->addSeparator();
    QAction* other = m_menu->addAction(tr("Other colour..."));
    connect(other, &QAction::triggered, this, [this] {
        // The dialog is made on first use and reused; its title is therefore fixed at that moment.
        if (m_dialog == nullptr) {
            m_dialog = new QColorDialog(this);
            m_dialog->setWindowTitle(accessibleName().isEmpty() ? tr("Colour") : accessibleName());
            connect(m_dialog, &QColorDialog::colorSelected, this, &ColorButton::pick);
        }
        // Set before every opening, so a reused dialog starts from the shown colour and not from
        // its last choice. open() returns at once; the result arrives through colorSelected, which
        // a cancelled dialog does not emit.
        m_dialog->setCurrentColor(m_color);
        m_dialog->open();
    });
    connect(this, &QAbstractButton::clicked, this, &ColorButton::openMenu);
}

void ColorButton::setColor(const QColor& color) {
    // Going through rgb() drops alpha and turns other colour models into RGB, so the comparison
    // below sees equal colours as equal. Half-transparent red becomes #FF0000; an invalid colour
    // becomes black.
    const QColor opaque = color.isValid() ? QColor(color.rgb()) : QColor(Qt::black);
    if (opaque == m_color) return;
    m_color = opaque;
    setToolTip(m_color.name(QColor::HexRgb).toUpper());
    update();
}

void ColorButton::openMenu() {
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void ColorButton::pick(const QColor& color) {
    // Repeats the normalisation of setColor(), which does not report whether anything changed;
    // without it, picking the current colour would emit.
    if (!color.isValid() || QColor(color.rgb()) == m_color) return;
    setColor(color);
    emit colorPicked(m_color);
}

QSize ColorButton::sizeHint() const {
    const int h = fontMetrics().height() + 6;
    return {h + 8, h};
}

void ColorButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    p.drawControl(QStyle::CE_PushButtonBevel, opt);
    // A sixth of the shorter side, at least 3: a 29 x 21 button gets 3, a 60 x 48 one gets 8.
    const int inset = std::max(3, std::min(width(), height()) / 6);
    const QRect swatchRect = rect().adjusted(inset, inset, -inset, -inset);
    QColor fill = m_color;
    QColor edge(0x30, 0x30, 0x30);
    if (!isEnabled()) {
        // A dimmed colour control keeps a hint of its colour.
        fill.setAlphaF(0.3f);
        edge = palette().color(QPalette::Disabled, QPalette::WindowText);
    }
    p.setPen(edge);
    p.setBrush(fill);
    // One less each way, because the pen's outline adds a pixel at the right and bottom.
    p.drawRect(swatchRect.adjusted(0, 0, -1, -1));
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace tvx
