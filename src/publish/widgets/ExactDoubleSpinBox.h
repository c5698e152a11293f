#pragma once
// A spin box for a value that a file may hold with any number of decimals: it keeps the
// value exactly as set and shows it with as many decimals as it needs (at least one), so
// that showing a stored value and confirming it writes back the same value. Steps add
// whole decimals, without the binary noise of floating-point sums (0.2 + 0.1 gives 0.3).

#include <QDoubleSpinBox>

namespace tvx {

class ExactDoubleSpinBox final : public QDoubleSpinBox {
    Q_OBJECT

  public:
    explicit ExactDoubleSpinBox(QWidget* parent = nullptr);

    [[nodiscard]] QString textFromValue(double value) const override;
    void stepBy(int steps) override;
};

}  // namespace tvx
