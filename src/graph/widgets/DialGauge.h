#pragma once
// A dial gauge: the channel label on top and a round dial below it, graduated over a
// 270-degree arc from the scale's minimum (lower left) to its maximum (lower right), a
// needle at the value and the value in its text colour under the hub. The needle turns
// grey and rests at the minimum when there is no reading. Everything is drawn to the
// widget's size.

#include "graph/widgets/ValueIndicator.h"

namespace tvx {

class DialGauge final : public ValueIndicator {
    Q_OBJECT

  public:
    explicit DialGauge(QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return {210, 240}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {110, 130}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int w) const override { return w + w / 7; }
    [[nodiscard]] QColor valueBackground() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] QColor normalTextColor() const override;
};

}  // namespace tvx
