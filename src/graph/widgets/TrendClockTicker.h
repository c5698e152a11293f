#pragma once
// The time axis of the trend view: ticks at round clock times (every 10 s, 1 min, 15 min,
// 1 h, ... as the visible span asks) labelled "%02d:%02d:%02d" with the wall-clock time
// at which the points there were drawn. Axis values are the history's steady-clock keys;
// the history's clock anchors turn them into clock times.

#include <qcustomplot.h>

namespace tvx {

class TrendHistory;

class TrendClockTicker final : public QCPAxisTicker {
  public:
    // `history` gives the clock time of each key; it must outlive the ticker.
    explicit TrendClockTicker(const TrendHistory& history);

    // The clock-time text of a wall-clock time in seconds: "hh:mm:ss", with tenths when
    // the tick step is below one second.
    [[nodiscard]] static QString clockText(double wallSeconds, bool tenths);

  protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

  private:
    const TrendHistory& m_history;
    double m_step = 1.0;
};

}  // namespace tvx
