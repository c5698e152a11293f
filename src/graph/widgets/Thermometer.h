#pragma once
// A thermometer: the channel label on top, the value in its text colour below it, and a
// glass tube with a bulb whose column rises from the scale's minimum to the value, with
// a graduated scale beside it. Everything is drawn to the widget's size, so it reads
// from the small 16-thermometer panel to a maximised window.

#include "graph/widgets/ValueIndicator.h"

namespace tvx {

class Thermometer final : public ValueIndicator {
    Q_OBJECT
    Q_PROPERTY(QColor liquidColor READ liquidColor WRITE setLiquidColor)

  public:
    explicit Thermometer(QWidget* parent = nullptr);

    [[nodiscard]] QColor liquidColor() const { return m_liquid; }
    void setLiquidColor(const QColor& color);

    [[nodiscard]] QSize sizeHint() const override { return {110, 300}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {64, 170}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_liquid{0xc6, 0x28, 0x28};
};

}  // namespace tvx
