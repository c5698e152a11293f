#pragma once
// A colour control: a button that shows its colour as a swatch. A click (or Space) opens a
// menu of named colours and "Other colour..." (a colour dialog); picking a colour that
// differs from the shown one shows it and emits colorPicked. setColor() never emits.

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

class QColorDialog;
class QMenu;

namespace tvx {

class ColorButton final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)

  public:
    explicit ColorButton(QWidget* parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    // Shows `color` (alpha ignored); an unchanged value does nothing.
    void setColor(const QColor& color);

    // The menu the button opens; its actions carry their colour as data (QColor), the last
    // one opens the colour dialog.
    [[nodiscard]] QMenu* menu() const { return m_menu; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return {16, 14}; }

  signals:
    // The user picked `color`, different from the one shown before.
    void colorPicked(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void openMenu();
    void pick(const QColor& color);

    QColor m_color{Qt::black};
    QMenu* m_menu = nullptr;
    QPointer<QColorDialog> m_dialog;
};

}  // namespace tvx
