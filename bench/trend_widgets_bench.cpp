// The trend view with 64 traces and a full day of points at the trend rates of 1.0 s
// (86,400 per trace) and 0.1 s (864,000 per trace): the redraw of the chart, the
// decimation it starts with, one trend point added to the full history, and the memory
// the history holds. Drawn offscreen into the chart's own pixmap buffer, as on screen.
// The argument of each benchmark is the trend rate in tenths of a second.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <qcustomplot.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graph/widgets/TrendTraces.h"
#include "graph/widgets/TrendView.h"

namespace {

constexpr int kTraces = 64;
constexpr double kDay = 86400.0;

// The application object lives until the process ends: destroying it after main()
// returned, with Qt's own statics, is not safe.
QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "trend_widgets_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

tvx::CalendarTime clockAt(double seconds) {
    const auto second = static_cast<int>(seconds);
    return {2026, 12, 14, second / 3600 % 24, second / 60 % 60, second % 60};
}

// Temperatures as a winding sees them: slow daily swings, faster ripples, some noise.
float reading(int trace, double seconds) {
    const double day = 2 * M_PI * seconds / kDay;
    const double noise = std::sin(seconds * 12.9898 + trace * 78.233) * 43758.5453;
    return static_cast<float>(40 + trace + 25 * std::sin(day + trace * 0.3) +
                              4 * std::sin(seconds / (90.0 + trace)) +
                              (noise - std::floor(noise) - 0.5));
}

struct DayOfTrend {
    std::unique_ptr<tvx::TrendView> view;
    std::chrono::steady_clock::time_point origin;
    std::vector<float> row = std::vector<float>(kTraces);
    double period;
    long rows;
    long next = 0;

    // A day of points `tenths` tenths of a second apart, `span` seconds shown.
    DayOfTrend(double span, std::int64_t tenths)
        : period(0.1 * static_cast<double>(tenths)), rows(std::lround(kDay / period)) {
        qtApp();
        view = std::make_unique<tvx::TrendView>();
        std::vector<tvx::TrendTrace> traces;
        for (int t = 0; t < kTraces; ++t) {
            traces.push_back({QColor::fromHsv(t * 360 / kTraces, 200, 255),
                              t + 1,
                              QStringLiteral("Winding"),
                              {}});
        }
        view->setTraces(traces, tvx::TrendView::historyRowsFor(period));
        view->setTemperatureRange(150, 0);
        view->setTimeSpan(span);
        view->resize(1280, 720);
        view->show();
        while (next < rows) append();
        QCoreApplication::processEvents();
    }

    void append() {
        const double seconds = static_cast<double>(next) * period;
        for (int t = 0; t < kTraces; ++t) row[static_cast<std::size_t>(t)] = reading(t, seconds);
        view->appendPoint(origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(seconds)),
                          clockAt(seconds), row);
        ++next;
    }
};

void reportMemory(benchmark::State& state, const DayOfTrend& trend) {
    state.counters["rows"] = static_cast<double>(trend.view->history().size());
    state.SetLabel(trend.period < 0.5 ? "0.1 s" : "1.0 s");
    state.counters["history_MB"] = static_cast<double>(trend.view->history().bytesHeld()) / 1e6;
    state.counters["drawn_points"] = static_cast<double>(trend.view->traces()->drawnPoints());
}

// A full redraw (decimation and painting) of the whole day.
void BM_TrendRedrawWholeDay(benchmark::State& state) {
    DayOfTrend trend(0, state.range(0));
    for (auto _ : state) trend.view->plot()->replot(QCustomPlot::rpImmediateRefresh);
    reportMemory(state, trend);
    state.counters["plot_width_px"] = trend.view->plot()->axisRect()->width();
}
BENCHMARK(BM_TrendRedrawWholeDay)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

// A full redraw of the default ten-minute span at the end of the day.
void BM_TrendRedrawTenMinutes(benchmark::State& state) {
    DayOfTrend trend(600, state.range(0));
    for (auto _ : state) trend.view->plot()->replot(QCustomPlot::rpImmediateRefresh);
    reportMemory(state, trend);
}
BENCHMARK(BM_TrendRedrawTenMinutes)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

// A full redraw of the whole day with the axis set below most readings, so the traces
// run off its top and every one of them is marked along the edge; with Auto instead.
void BM_TrendRedrawOffTheAxis(benchmark::State& state) {
    DayOfTrend trend(0, 10);
    if (state.range(0) == 0) {
        trend.view->setTemperatureRange(40, 0);
    } else {
        trend.view->setAutoRange(true);
    }
    for (auto _ : state) trend.view->plot()->replot(QCustomPlot::rpImmediateRefresh);
    reportMemory(state, trend);
    state.counters["edge_marks"] = static_cast<double>(trend.view->traces()->edgeMarks().size());
    state.SetLabel(state.range(0) == 0 ? "set axis 0..40" : "automatic axis");
}
BENCHMARK(BM_TrendRedrawOffTheAxis)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The decimation alone: the minimum and maximum of each pixel column of every trace.
void BM_TrendDecimateWholeDay(benchmark::State& state) {
    DayOfTrend trend(0, state.range(0));
    const tvx::TrendHistory& h = trend.view->history();
    const int columns = trend.view->plot()->axisRect()->width();
    std::vector<std::vector<tvx::TrendSample>> out;
    for (auto _ : state) {
        h.decimate(h.firstKey(), h.lastKey(), columns, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(trend.period < 0.5 ? "0.1 s" : "1.0 s");
}
BENCHMARK(BM_TrendDecimateWholeDay)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

// Resident memory of the process in bytes.
double residentBytes() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// One trend point into the full history: stored (the oldest row dropped), the time axis
// moved on; the redraw it asks for is queued and measured by the next benchmark. Also
// the growth of the process's resident memory from before the view was opened to after
// its day of points and a redraw.
void BM_PlotTrendPointFullHistory(benchmark::State& state) {
    // Measured on the first run of each rate only, after the memory freed by earlier
    // benchmarks went back to the system.
    static std::map<std::int64_t, double> grown;
    qtApp();
    const bool first = grown.count(state.range(0)) == 0;
    if (first) malloc_trim(0);
    const double before = residentBytes();
    DayOfTrend trend(600, state.range(0));
    trend.view->plot()->replot(QCustomPlot::rpImmediateRefresh);
    if (first) grown[state.range(0)] = residentBytes() - before;
    for (auto _ : state) trend.append();
    reportMemory(state, trend);
    state.counters["resident_growth_MB"] = grown[state.range(0)] / 1e6;
}
BENCHMARK(BM_PlotTrendPointFullHistory)->Arg(10)->Arg(1)->Unit(benchmark::kMicrosecond);

// One trend point and the redraw that shows it, following the newest points.
void BM_PlotTrendPointAndRedraw(benchmark::State& state) {
    DayOfTrend trend(static_cast<double>(state.range(0)), state.range(1));
    for (auto _ : state) {
        trend.append();
        trend.view->plot()->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.SetLabel(std::string(state.range(0) == 0 ? "whole day shown" : "ten minutes shown") +
                   (trend.period < 0.5 ? ", 0.1 s" : ", 1.0 s"));
}
BENCHMARK(BM_PlotTrendPointAndRedraw)
    ->ArgsProduct({{600, 0}, {10, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
