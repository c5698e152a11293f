#pragma once
// The window of the thermometer, digital or analog view: a panel variant of 4, 8 or 16
// indicators (and 32 for the digital view) laid out in a grid, the scale's maximum and
// minimum controls (thermometer and analog views) and a close button. Indicators beyond
// the channels shown stay hidden: in a row with channels they keep their place, rows
// without any fold away.
//
// When the graphed channels outnumber the indicators, the view shows them a page at a
// time: a row of page buttons ("CH 17–32") above the indicators, the current one
// checked, Page Up and Page Down to turn; a page holding a channel in alarm carries a
// warning sign and says so to a screen reader, so it is found without its colour.
//
// The window knows nothing of the records: its owner gives it the labels, colours,
// values and alarm states, and is told of the user's changes through the signals.
// User-interface thread only.

#include <QColor>
#include <QString>
#include <QStringList>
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
    // The page button's text of channels `first` to `last` (global numbers).
    [[nodiscard]] static QString pageText(int first, int last);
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
    // Hides indicator i (beyond the channels of the page shown).
    void hideChannel(int i);

    // One page per entry, named by its text; fewer than two show no page buttons.
    void setPages(const QStringList& texts);
    [[nodiscard]] int pageCount() const { return static_cast<int>(m_pageTexts.size()); }
    [[nodiscard]] int currentPage() const { return m_page; }
    // Shows page `page` (ignored out of range) and tells pageChanged.
    void setCurrentPage(int page);
    // Marks a page as holding a channel in alarm.
    void setPageInAlarm(int page, bool alarm);
    [[nodiscard]] bool isPageInAlarm(int page) const;
    // The button of a page, null when there is none.
    [[nodiscard]] QPushButton* pageButton(int page) const;
    // The scale of every thermometer or gauge and the two limit controls.
    void setScale(double max, double min);
    // The value and the alarm colour of indicator i.
    void setReading(int i, double value, int alarmState);

    [[nodiscard]] QSize sizeHint() const override;

  signals:
    void closeRequested();
    void limitsCommitted(double max, double min);
    void pageChanged(int page);

  protected:
    // The title bar's close button acts as the Close button.
    void closeEvent(QCloseEvent* event) override;

    void keyPressEvent(QKeyEvent* event) override;

  private:
    void updatePageButton(int page);

    ViewKind m_kind;
    std::vector<ValueIndicator*> m_indicators;
    QDoubleSpinBox* m_max = nullptr;
    QDoubleSpinBox* m_min = nullptr;
    QPushButton* m_close = nullptr;
    QWidget* m_pageBar = nullptr;
    QStringList m_pageTexts;
    std::vector<QPushButton*> m_pageButtons;
    std::vector<bool> m_pageAlarms;
    int m_page = 0;
};

}  // namespace tvx
