/*
 * The plot asks for a step, then for tick positions, sub-ticks and labels. Positions are worked
 * out in clock time and shifted back to keys, while each label looks up the clock time of its own
 * key. The step picked in getTickStep() is kept in m_step, because the label call needs it to
 * decide on tenths and is not given it.
 */
#include "graph/widgets/TrendClockTicker.h"

#include <array>
#include <cmath>

#include "graph/TrendHistory.h"

namespace tvx {

namespace {

// subTicks counts the marks between two ticks: 60 s with 3 of them gives one each 15 s.
struct Step {
    double seconds;
    int subTicks;
};

// Round clock steps and the sub-ticks that divide them into round parts.
constexpr std::array<Step, 22> kSteps = {{
    {0.1, 0},  {0.2, 1},   {0.5, 4},   {1, 1},     {2, 1},     {5, 4},      {10, 1},   {15, 2},
    {30, 2},   {60, 3},    {120, 1},   {300, 4},   {600, 1},   {900, 2},    {1800, 2}, {3600, 3},
    {7200, 1}, {10800, 2}, {21600, 5}, {43200, 5}, {86400, 3}, {172800, 1},
}};

}  // namespace

TrendClockTicker::TrendClockTicker(const TrendHistory& history) : m_history(history) {
    setTickCount(6);
}

QString TrendClockTicker::clockText(double wallSeconds, bool tenths) {
    double inDay = std::fmod(wallSeconds, 86400.0);
    if (inDay < 0) inDay += 86400.0;
    // Rounding can reach the end of the day: 86399.7 becomes 86400, which the second fmod turns
    // into 00:00:00.
    if (!tenths) inDay = std::fmod(std::round(inDay), 86400.0);
    const int whole = static_cast<int>(inDay);
    const int h = whole / 3600;
    const int m = whole / 60 % 60;
    if (tenths) {
        const double s = inDay - h * 3600 - m * 60;
        return QString::asprintf("%02d:%02d:%04.1f", h, m, s);
    }
    return QString::asprintf("%02d:%02d:%02d", h, m, whole % 60);
}

double TrendClockTicker::getTickStep(const QCPRange& range) {
    const double wanted = range.size() / std::max(tickCount(), 1);
    m_step = kSteps.back().seconds;
    // The first step not below the wanted one wins: 600 s over 6 ticks asks for 100 s and gets 120
    // s. Wider spans than the table covers keep its last step.
    for (const Step& s : kSteps) {
        if (s.seconds >= wanted) {
            m_step = s.seconds;
            break;
        }
    }
    return m_step;
}

int TrendClockTicker::getSubTickCount(double tickStep) {
    for (const Step& s : kSteps) {
        if (std::abs(s.seconds - tickStep) < 1e-9) return s.subTicks;
    }
    return 1;
}

QString TrendClockTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    return clockText(m_history.wallAt(tick), m_step < 1.0);
}

QVector<double> TrendClockTicker::createTickVector(double tickStep, const QCPRange& range) {
    QVector<double> ticks;
    // Written as negations so that NaN is turned away too.
    if (!(tickStep > 0) || !(range.size() > 0)) return ticks;
    // Round clock times in the clock of the range's right end, mapped back to keys.
    const double offset = m_history.wallAt(range.upper) - range.upper;
    // With a step of 60, a range of 0 to 300 and an offset of 35710, first is 35700 and last
    // 36060, which gives seven keys from -10 to 350. The ticks just outside the range let
    // sub-ticks reach its edges.
    const double first = std::floor((range.lower + offset) / tickStep) * tickStep;
    const double last = std::ceil((range.upper + offset) / tickStep) * tickStep;
    const auto count = static_cast<qsizetype>(std::llround((last - first) / tickStep)) + 1;
    if (count > 10000) return ticks;
    ticks.reserve(count);
    for (qsizetype i = 0; i < count; ++i) ticks.push_back(first + double(i) * tickStep - offset);
    return ticks;
}

}  // namespace tvx
