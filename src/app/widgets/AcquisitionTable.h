#pragma once
// The acquisition view's read-only table: 64 rows of 11 columns, one row per enabled
// channel of every Instrument (channel number, Instrument and channel, name, logged, drawn,
// colour, low and high alarm, zero, span, offset). The setup panel writes the rows; the
// table only shows them.

#include <QColor>
#include <QStringList>
#include <QTableWidget>
#include <optional>

namespace tvx {

class AcquisitionTable final : public QTableWidget {
    Q_OBJECT

  public:
    static constexpr int kRows = 64;
    static constexpr int kColumns = 11;
    // The colour column (0-based).
    static constexpr int kColorColumn = 5;

    explicit AcquisitionTable(QWidget* parent = nullptr);

    // Writes row `row` (0-based): `cells` gives the text of the 11 columns (missing ones
    // are blank) and `colour` the colour column's background.
    void setRow(int row, const QStringList& cells, const QColor& colour);

    [[nodiscard]] QSize sizeHint() const override;
};

}  // namespace tvx
