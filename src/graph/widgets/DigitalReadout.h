#pragma once
// A numeric read-out: the channel label, and beside a swatch of the channel's trace
// colour a dark display with the value in its text colour ("---.-" when there is no
// reading). Drawn to the widget's size; the digits grow with the display.

#include "graph/widgets/ValueIndicator.h"

namespace tvx {

class DigitalReadout final : public ValueIndicator {
    Q_OBJECT
    Q_PROPERTY(QColor channelColor READ channelColor WRITE setChannelColor)
    Q_PROPERTY(QColor textBackground READ textBackground WRITE setTextBackground)

  public:
    explicit DigitalReadout(QWidget* parent = nullptr);

    // The colour indicator beside the display.
    [[nodiscard]] QColor channelColor() const { return m_channelColor; }
    void setChannelColor(const QColor& color);
    [[nodiscard]] QColor textBackground() const { return m_background; }
    void setTextBackground(const QColor& color);

    [[nodiscard]] QColor valueBackground() const override { return m_background; }

    [[nodiscard]] QSize sizeHint() const override { return {230, 78}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {130, 52}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_channelColor{Qt::gray};
    QColor m_background{Qt::black};
};

}  // namespace tvx
