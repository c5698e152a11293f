#pragma once
// The window of the thermometer, digital or analog view: a panel variant of 4, 8 or 16
// indicators (and 32 for the digital view) laid out in a grid, the scale's maximum and
// minimum controls (thermometer and analog views) and a close button. Indicators beyond
// the channels shown stay hidden: in a row with channels they keep their place, rows
// without any fold away.
//
// The window knows nothing of the records: its owner gives it the labels, colours,
// values and alarm states, and is told of the user's changes through the signals.
// User-interface thread only.

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "model/ViewHost.h"

class QDoubleSpinBox;
class QPushButton;

namespace tvx {

class ValueIndicator;

class ValueView final : public QWidget {
    Q_OBJECT

  public:
    // The panel variant (4, 8, 16 or 32 indicators) for `channels` graphed channels.
    [[nodiscard]] static int variantFor(ViewKind kind, int channels);
    // The warning shown before the view opens with `channels` graphed channels, if any.
    [[nodiscard]] static std::optional<QString> warningFor(ViewKind kind, int channels);
    // The colour of an indicator's text for an alarm state (+1 above, -1 below, 0 normal).
    [[nodiscard]] static QColor alarmColor(ViewKind kind, int alarmState);
    // The window title of a view.
    [[nodiscard]] static QString titleOf(ViewKind kind);

    // `kind` is Thermometer, Digital or Analog.
    ValueView(ViewKind kind, int variant, QWidget* parent = nullptr);

    [[nodiscard]] ViewKind kind() const { return m_kind; }
    [[nodiscard]] int variant() const { return static_cast<int>(m_indicators.size()); }
    [[nodiscard]] ValueIndicator* indicator(int i) const;

    // Shows indicator i with its label; a digital read-out also gets its channel colour
    // indicator, a black text background and green text.
    void showChannel(int i, const QString& label, const QColor& channelColor);
    // The scale of every thermometer or gauge and the two limit controls.
    void setScale(double max, double min);
    // The value and the alarm colour of indicator i.
    void setReading(int i, double value, int alarmState);

    [[nodiscard]] QSize sizeHint() const override;

  signals:
    void closeRequested();
    void limitsCommitted(double max, double min);

  protected:
    // The title bar's close button acts as the Close button.
    void closeEvent(QCloseEvent* event) override;

  private:
    ViewKind m_kind;
    std::vector<ValueIndicator*> m_indicators;
    QDoubleSpinBox* m_max = nullptr;
    QDoubleSpinBox* m_min = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace tvx
