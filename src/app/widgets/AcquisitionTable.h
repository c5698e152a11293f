#pragma once
// The acquisition view's read-only table: 64 rows of 12 columns, one row per enabled
// channel of every Instrument (channel number, Instrument and channel, name, logged, drawn,
// colour, low and high alarm, zero, span, offset) and the channel's latest reading with its
// unit, in the colours of the digital view (made readable where they are not). The reading
// stays in view at any width: the settings columns give way, and names are cut short with
// the whole name in their tool tip. The setup panel writes the rows; the table only shows them.
// The readings are refreshed every second: a reading whose text and alarm state are what the
// cell shows leaves the cell alone (no repaint, no event to assistive technology).
// User-interface thread only.

#include <QColor>
#include <QStringList>
#include <QTableWidget>
#include <array>

namespace tvx {

class AcquisitionTable final : public QTableWidget {
    Q_OBJECT

  public:
    static constexpr int kRows = 64;
    static constexpr int kColumns = 12;
    // The columns of the channel's settings, written by setRow: 0 .. 10.
    static constexpr int kSettingColumns = 11;
    // The colour column and the reading column (0-based).
    static constexpr int kNameColumn = 2;
    static constexpr int kColorColumn = 5;
    static constexpr int kReadingColumn = 11;

    // The text of a reading: "%.2f", or "---.-" for the "no reading" markers (-900 or less).
    [[nodiscard]] static QString readingText(double value);

    explicit AcquisitionTable(QWidget* parent = nullptr);

    // Writes row `row` (0-based): `cells` gives the text of the 11 setting columns (missing
    // ones are blank), `colour` the colour column's background (an invalid colour: none) and
    // `unit` the unit written after the row's readings ("°C"; empty: none). The reading is
    // blank until setReading.
    void setRow(int row, const QStringList& cells, const QColor& colour, const QString& unit = {});
    // The reading of row `row` and its alarm state (+1 above the high alarm, -1 below the
    // low alarm, 0 none): its text, the colour of the digital view for that state, and for
    // assistive technology the text with the alarm ("45.10, high alarm"). Only what differs
    // from what the cell shows is written.
    void setReading(int row, double value, int alarmState);

    [[nodiscard]] QSize sizeHint() const override;
    // False for a column hidden to keep the readings in view in a narrow window.
    [[nodiscard]] bool isColumnShown(int column) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The width a column needs for its title and its widest text in the current font.
    [[nodiscard]] int neededWidth(int column) const;
    // Sizes the columns to their texts; when the view is too narrow for all of them, the
    // settings columns hide in their order so the channel, its name and its reading stay in
    // view. The name column takes the width left over up to a long name's, the reading
    // column half its own width more at most.
    void fitColumns();

    // What a row's reading cell shows; `shown` is false while it is blank.
    struct ShownReading {
        bool shown = false;
        int alarmState = 0;  // -1, 0 or +1
        QString text;
    };

    // The cell, made on first use.
    QTableWidgetItem* cellAt(int row, int column);

    std::array<ShownReading, kRows> m_readings{};
    std::array<QString, kRows> m_units{};
};

}  // namespace tvx
