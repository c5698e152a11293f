#include "publish/widgets/ExactDoubleSpinBox.h"

#include <QLocale>
#include <algorithm>

namespace tvx {

namespace {

// With 17 decimals the box's own rounding leaves every value from 0.1 up unchanged: 17
// significant digits tell any two doubles apart.
constexpr int kExactDecimals = 17;

// The decimals of the shortest text that reads back as `value`.
int decimalsOf(double value) {
    const QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : static_cast<int>(text.size() - point - 1);
}

}  // namespace

ExactDoubleSpinBox::ExactDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    setDecimals(kExactDecimals);
}

QString ExactDoubleSpinBox::textFromValue(double value) const {
    QString text = locale().toString(value, 'f', std::max(decimalsOf(value), 1));
    if (!isGroupSeparatorShown()) text.remove(locale().groupSeparator());
    return text;
}

void ExactDoubleSpinBox::stepBy(int steps) {
    interpretText();  // a value being typed is the one stepped from
    const int decimals = std::max(decimalsOf(value()), decimalsOf(singleStep()));
    QDoubleSpinBox::stepBy(steps);
    const double whole = QString::number(value(), 'f', decimals).toDouble();
    if (whole != value()) setValue(whole);
}

}  // namespace tvx
