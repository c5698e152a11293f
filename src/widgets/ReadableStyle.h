#pragma once
// The desktop's widget style with the frames of check boxes and radio buttons drawn so they
// stand out of the window in every theme (contrast 3:1 at least): dark themes otherwise draw
// an unchecked box in nearly the colour of the window, and it vanishes from tables and rows
// of controls. Everything else is the desktop style's own.
// User-interface thread only.

#include <QProxyStyle>

namespace tvx {

class ReadableStyle final : public QProxyStyle {
    Q_OBJECT

  public:
    // Wraps `base` (owned), or the application's style when null.
    explicit ReadableStyle(QStyle* base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // The outline drawn around an indicator on `window` with text colour `text`.
    [[nodiscard]] static QColor indicatorOutline(const QColor& window, const QColor& text);
};

// Makes ReadableStyle the application's style, wrapping the one the desktop chose. Call once,
// after the QApplication is made.
void installReadableStyle();

}  // namespace tvx
