#pragma once
// A control for a period in seconds (the logging interval, the trend rate) that shows a
// stored value as it is: a value finer than its usual tenth of a second (0.25 s written by
// another program) gets the decimals it needs instead of being rounded to what the control
// would offer. Stepping and typing work as in any QDoubleSpinBox.
//
// User-interface thread only; owned by its parent widget.

#include <QDoubleSpinBox>

namespace tvx {

class PeriodSpinBox final : public QDoubleSpinBox {
    Q_OBJECT

  public:
    // At least this many decimals are shown; a stored value may ask for up to kMaxDecimals.
    static constexpr int kMinDecimals = 1;
    static constexpr int kMaxDecimals = 6;

    explicit PeriodSpinBox(QWidget* parent = nullptr);

    // Shows `seconds` (a value stored as float32) with the decimals of its shortest exact
    // text, without a valueChanged signal.
    void showStored(float seconds);

    // The decimals the shortest text of `seconds` has, between kMinDecimals and kMaxDecimals.
    [[nodiscard]] static int decimalsFor(float seconds);
};

}  // namespace tvx
