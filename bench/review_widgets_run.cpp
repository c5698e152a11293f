// A timed run of the log review: text logs of 64 channels written by the program's own
// text log writer (one full file of 65,000 lines, then a run of ten files), read back and
// drawn in the review window (offscreen unless QT_QPA_PLATFORM says otherwise), with the
// time each step takes next to the time the writer took, the bytes the traces hold, and
// the redraw times of zoom and pan. With --workbook, also a workbook of 65,000 rows in the
// spreadsheet log's layout (written by openpyxl) read through LibreOffice.
//
//   review_widgets_run [--files N] [--lines N] [--workbook]

#include <qcustomplot.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "BenchSupport.h"
#include "logging/TextLogWriter.h"
#include "model/Records.h"
#include "office/UnoSheetTableSource.h"
#include "review/LogFileSet.h"
#include "review/ReviewLog.h"
#include "review/TextLogReader.h"
#include "review/WorkbookLogReader.h"
#include "review/widgets/ReviewWindow.h"

using namespace tvx::bench;

namespace {

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long peakRssMb() {
    rusage u{};
    // RUSAGE_SELF covers this process with all its threads but not its children, so the Python run
    // of --workbook is not counted. Linux gives ru_maxrss in kilobytes and as a high-water mark
    // that never falls: 524288 becomes 512 MB.
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Four Instruments of 16 channels, every channel logged.
void sixtyFourChannels(tvx::Application& app) {
    tvx::InstrumentRecords& r = app.station().records;
    for (int s = 0; s < 4; ++s) {
        tvx::ResetDeviceRecords(r, s);
        tvx::ResetDevFile(r, s);
        r.eeprom[s].TypeCode = 17;
        r.eeprom[s].ChannelCount = 16;
        tvx::setFixedText(r.eeprom[s].SerialNumber, sizeof r.eeprom[s].SerialNumber,
                          "BENCH-" + std::to_string(s + 1));
        // Instrument s owns the 16 channel numbers from s * 16, so the four blocks meet without
        // overlap: 0-15, 16-31, 32-47, 48-63. The names count from one across the blocks, so s =
        // 2, k = 0 is "Probe 33".
        r.devFile[s].FirstChannel = static_cast<std::uint16_t>(s * 16);
        for (int k = 0; k < 16; ++k) {
            std::snprintf(r.devFile[s].Name[k], sizeof r.devFile[s].Name[k], "Probe %d",
                          s * 16 + k + 1);
        }
    }
    r.table.InstrumentCount = 4;
}

// Writes `lines` records a second apart into `target` (and its continuation files).
double writeLog(tvx::Application& app, tvx::ScriptedDialogs& dialogs, const std::string& target,
                std::size_t lines) {
    const std::atomic<double> start{0.0};
    tvx::TextLogWriter log(app.station().records, app.station().settings, app.station().eventLog,
                           dialogs, start, app.clock());
    log.setTargetPath(target);
    const auto t0 = std::chrono::steady_clock::now();
    // The -1 in place of a time tells the caller that the log could not be opened; no record has
    // been written then.
    if (log.OpenTextLog() != 0) return -1;
    tvx::ReadingsRecord readings{};
    for (std::size_t i = 0; i < lines; ++i) {
        const long s = static_cast<long>(i);
        // The clock comes from the record number alone, however fast the loop runs: record 90061
        // is day 2, 01:01:01, with 90061 in the last field. The month stays at 3, which holds for
        // 31 days of records, or 2,678,400 lines.
        const tvx::TimeRecord t{1 + static_cast<int>(s / 86400),
                                3,
                                2025,
                                static_cast<int>(s / 3600 % 24),
                                static_cast<int>(s / 60 % 60),
                                static_cast<int>(s % 60),
                                double(i)};
        for (int c = 0; c < 64; ++c) {
            // Each channel swings 10 either side of its own centre, 40 for channel 0 and 103 for
            // channel 63. One full swing takes about 3770 records, a little over an hour of logged
            // time.
            readings.values[c] = float(40.0 + c + 10.0 * std::sin(double(i) / 600.0 + c));
        }
        log.WriteTextLogLine(t, readings);
        log.RollOverLogFile();
    }
    log.CloseTextLog();
    return secondsSince(t0);
}

void review(const char* what, tvx::TextLogReader::Result result, double readSeconds,
            tvx::ScriptedDialogs& dialogs) {
    if (!result.log) {
        std::printf("%s: %s\n", what, result.error.c_str());
        return;
    }
    // These figures are taken before the window is built, because the log moves into it below and
    // must not be used through result afterwards.
    const std::size_t rows = result.log->rowCount();
    const std::size_t traceBytes = result.log->traceBytes();
    const std::size_t indexBytes = result.log->indexBytes();
    for (const std::string& n : result.log->notes()) std::printf("  note: %s\n", n.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    tvx::ReviewWindow window(std::move(result.log), dialogs);
    // The window lives on the stack, so Qt must not delete it on close.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(1280, 780);
    window.show();
    // An immediate refresh paints before replot returns; a queued one would leave the painting to
    // the event loop and out of the redraw times below.
    window.plot()->replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
    const double drawSeconds = secondsSince(t0);
    std::printf(
        "%s: %zu rows read in %.2f s, window drawn in %.2f s: %.2f s in all; traces %.1f MB, "
        "row index %.1f MB\n",
        what, rows, readSeconds, drawSeconds, readSeconds + drawSeconds,
        double(traceBytes) / 1048576.0, double(indexBytes) / 1048576.0);
    // Zoom and pan redraws (the chart alone; the summary waits for a quiet moment).
    double worst = 0;
    double sum = 0;
    const int steps = 40;
    window.setSpan(3600);
    // Of the 40 steps 10 are zooms and 30 are pans. The zooms alternate, factor 0.5 at i = 0, 8,
    // 16 and 2.0 at i = 4, 12, 20, so the factors cancel in pairs. The timer starts before the
    // call, so each figure holds the view change as well as the redraw.
    for (int i = 0; i < steps; ++i) {
        QElapsedTimer t;
        t.start();
        if (i % 4 == 0) {
            window.zoom(i % 8 == 0 ? 0.5 : 2.0);
        } else {
            window.pan(0.25);
        }
        window.plot()->replot(QCustomPlot::rpImmediateRefresh);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        sum += ms;
    }
    // Setting the range stays outside the timer: the first figure below is one redraw of the chart
    // over the whole run, the second, after the restart, is refreshNow alone.
    window.showWholeRun();
    QElapsedTimer t;
    t.start();
    window.plot()->replot(QCustomPlot::rpImmediateRefresh);
    const double whole = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    window.refreshNow();
    const double summaryMs = double(t.nsecsElapsed()) / 1e6;
    std::printf(
        "  zoom/pan redraw: mean %.1f ms, worst %.1f ms; whole run %.1f ms; summary of "
        "the whole run %.1f ms\n",
        sum / steps, worst, whole, summaryMs);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t lines = 65000;
    int files = 10;
    bool workbook = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0 && i + 1 < argc) lines = std::stoul(argv[++i]);
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) files = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--workbook") == 0) workbook = true;
    }
    // This comes before QApplication is built, because Qt picks its platform plugin there; a value
    // already set by the user stands.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    RunRig rig("review");
    tvx::Application app(rig.platform(), rig.view);
    app.InitApplication();
    sixtyFourChannels(app);
    const std::atomic<bool> cancel{false};
    std::atomic<double> progress{0};

    // One full file: 65,000 lines (the rollover comes after 65,000).
    const std::string one = rig.folder + "one.tem";
    const double wrote = writeLog(app, rig.dialogs, one, lines);
    std::printf(
        "one file: %zu lines x 64 channels (%.1f MB) written by the text log writer in "
        "%.2f s\n",
        lines, double(std::filesystem::file_size(one)) / 1048576.0, wrote);
    auto t0 = std::chrono::steady_clock::now();
    tvx::TextLogReader::Result r = tvx::TextLogReader::read({{one, {}}}, {}, cancel, &progress);
    // The read time is worked out as an argument, before the body of review starts, so no drawing
    // is in it.
    review("one file", std::move(r), secondsSince(t0), rig.dialogs);

    if (files > 1) {
        const std::string run = rig.folder + "run.tem";
        // With 10 files this is 650,009 records, one short of 10 * 65,001. The --lines value has
        // no say here, and a --files of 1 or less skips the run. The file count printed below
        // comes from the set that logFileSetOf returns, not from the argument.
        const std::size_t total = static_cast<std::size_t>(files) * 65001 - 1;
        const double wroteRun = writeLog(app, rig.dialogs, run, total);
        const std::vector<std::string> all = tvx::logFileSetOf(run).all();
        std::printf("run: %zu lines x 64 channels in %zu files written in %.2f s\n", total,
                    all.size(), wroteRun);
        std::vector<tvx::ReviewSource> sources;
        for (const std::string& f : all) sources.push_back({f, {}});
        t0 = std::chrono::steady_clock::now();
        r = tvx::TextLogReader::read(sources, {}, cancel, &progress);
        review("run", std::move(r), secondsSince(t0), rig.dialogs);
        for (const std::string& f : all) std::filesystem::remove(f);
    }

    if (workbook) {
        // The spreadsheet log's layout, from the one-file text log.
        const std::string xlsx = rig.folder + "one.xlsx";
        // Lines that start with a digit are records: their first two cells become a real date and
        // time and the others numbers, so the workbook holds typed cells. Other lines are copied
        // as text, apart from the first, which a fixed row replaces. The write-only workbook
        // streams its rows and does not hold them all in memory.
        const std::string script =
            "import sys, datetime, openpyxl\n"
            "wb = openpyxl.Workbook(write_only=True); ws = wb.create_sheet()\n"
            "for n, line in enumerate(open(sys.argv[1], encoding='latin-1')):\n"
            "    c = line.rstrip('\\r\\n').split('\\t')\n"
            "    if n == 0: ws.append(['Kelmori, Inc.', None, 0]); continue\n"
            "    if line[0].isdigit():\n"
            "        d = datetime.datetime.strptime(c[0] + ' ' + c[1], '%d/%m/%Y %H:%M:%S')\n"
            "        ws.append([d.date(), d.time(), float(c[2])] + [float(v) for v in c[3:]])\n"
            "    else: ws.append(c)\n"
            "wb.save(sys.argv[2])\n";
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before Python opens it.
        std::ofstream(rig.folder + "make.py") << script;
        // The single quotes keep paths with spaces whole in the shell. A non-zero result, as when
        // openpyxl is missing, prints the message and skips only the workbook passes.
        if (std::system(
                ("/usr/bin/python3 '" + rig.folder + "make.py' '" + one + "' '" + xlsx + "'")
                    .c_str()) != 0) {
            std::printf("workbook: openpyxl could not write it\n");
        } else {
            tvx::UnoSheetTableSource::Options o;
            o.profileFolder = [&rig] { return rig.folder + "review-profile"; };
            tvx::UnoSheetTableSource sheets(o);
            // A first start makes the office's profile; the second is what a user sees.
            for (const char* pass : {"workbook (new office profile)", "workbook"}) {
                t0 = std::chrono::steady_clock::now();
                r = tvx::WorkbookLogReader::read(sheets, {xlsx}, {}, cancel, &progress);
                review(pass, std::move(r), secondsSince(t0), rig.dialogs);
            }
        }
    }
    std::printf("peak resident memory of the whole run: %ld MB\n", peakRssMb());
    return 0;
}
