#pragma once
// One channel row of the setup child panel: the channel label, the enable switch, the
// name, zero and span, the offset display with its offset button, the low and high alarm
// thresholds, the log and graph switches and the trace colour.
//
// The row only shows values and reports edits; the setup panel fills it from the records
// and hands the edits to the core. setValues() emits nothing. An edit is reported once the
// user finishes it and only when it changed what the row showed: a click on a switch, Enter
// or leaving a field, a colour picked from the colour control. The offset button reports
// every click.

#include <QColor>
#include <QString>
#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tvx {

class ColorButton;

class ChannelRow final : public QWidget {
    Q_OBJECT

  public:
    enum Column {
        Label,
        Enable,
        Name,
        Zero,
        Span,
        Offset,
        OffsetButton,
        LowAlarm,
        HighAlarm,
        Log,
        Graph,
        Colour,
        ColumnCount
    };

    // What the row shows: degrees for zero, span and offset, the thresholds in the
    // Instrument's unit.
    struct Values {
        bool enabled = false;
        QString name;
        double zero = 0.0;
        double span = 0.0;
        double offset = 0.0;
        double lowAlarm = 0.0;
        double highAlarm = 0.0;
        bool log = false;
        bool graph = false;
        QColor color;
    };

    // Longest name in UTF-8 bytes (the name field holds 16 and a NUL).
    static constexpr int kNameBytes = 16;
    static constexpr int kRowHeight = 30;

    [[nodiscard]] static int columnWidth(Column column);
    // A header row with the column titles, aligned with the rows. Its zero and span titles
    // are shown and hidden with setHeaderZeroSpanShown.
    [[nodiscard]] static QWidget* createHeader(QWidget* parent);
    static void setHeaderZeroSpanShown(QWidget* header, bool shown);

    // Row of channel `channel`, 0 to 15 (labelled channel + 1).
    explicit ChannelRow(int channel, QWidget* parent = nullptr);

    [[nodiscard]] int channel() const { return m_channel; }

    void setValues(const Values& values);
    // Types without zero and span settings hide both fields.
    void setZeroSpanShown(bool shown);
    // Dims every control except the label and the enable switch.
    void setControlsDimmed(bool dimmed);
    [[nodiscard]] bool controlsDimmed() const { return m_dimmed; }
    void setColorDimmed(bool dimmed);
    // Background of the offset display.
    void setOffsetMark(const QColor& color);
    [[nodiscard]] QColor offsetMark() const { return m_offsetMark; }

    // The enable switch alone, as after an acknowledged enable change. Emits nothing.
    void setEnableOn(bool on);
    [[nodiscard]] bool enableOn() const;
    [[nodiscard]] bool graphOn() const;

  signals:
    void enableClicked(int channel, bool on);
    void nameCommitted(int channel, const QString& name);
    void zeroCommitted(int channel, double degrees);
    void spanCommitted(int channel, double degrees);
    void lowAlarmCommitted(int channel, double value);
    void highAlarmCommitted(int channel, double value);
    void offsetClicked(int channel);
    void logClicked(int channel, bool on);
    void graphClicked(int channel, bool on);
    void colorPicked(int channel, const QColor& color);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QDoubleSpinBox* makeNumber(const char* objectName, const QString& what, Column column,
                               double limit, void (ChannelRow::*committed)(int, double));
    QCheckBox* makeSwitch(const char* objectName, const QString& what);
    static void showNumber(QDoubleSpinBox* box, double value);

    int m_channel;
    bool m_dimmed = false;
    QString m_shownName;
    QColor m_offsetMark;
    QLabel* m_label = nullptr;
    QCheckBox* m_enable = nullptr;
    QLineEdit* m_name = nullptr;
    QDoubleSpinBox* m_zero = nullptr;
    QDoubleSpinBox* m_span = nullptr;
    QLineEdit* m_offset = nullptr;
    QPushButton* m_offsetButton = nullptr;
    QDoubleSpinBox* m_low = nullptr;
    QDoubleSpinBox* m_high = nullptr;
    QCheckBox* m_log = nullptr;
    QCheckBox* m_graph = nullptr;
    ColorButton* m_color = nullptr;
};

}  // namespace tvx
