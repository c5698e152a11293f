// Timed runs of the spreadsheet log against a real LibreOffice, headless:
//   ui     the cost of one record on the user-interface thread with 64 logged channels,
//          while the worker writes and saves behind it;
//   save   the time of a save against the rows in the workbook (1,000 / 10,000 / 65,000
//          rows of 16 channels), .xls and .xlsx;
//   kill   the rows lost when the office is killed at a random moment of a run into a
//          workbook of 10,000 rows, records every 100 ms (ten times the fastest interval).
// Arguments: the parts to run (default: all). Prints its measurements.

#include <signal.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>

#include "BenchSupport.h"
#include "WorkbookReader.h"
#include "logging/SpreadsheetLogWriter.h"
#include "model/EventLog.h"
#include "model/InstrumentFiles.h"
#include "model/Records.h"
#include "model/Settings.h"
#include "office/OfficeProcess.h"
#include "office/UnoSpreadsheetClient.h"
#include "testkit/ForwardingSpreadsheetClient.h"

using namespace tvx;
using namespace tvx::bench;
using Seconds = std::chrono::duration<double>;

namespace {

// Each part builds a Rig, which fills in invented instrument records and sets a writer on a real
// office client, with a SaveTimes wrapper between the two. The writer's jobs for the
// user-interface thread collect in a UiQueue and run when the measuring code calls run(), so a
// loop that waits for the writer has to empty that queue itself. The row-filling part goes to the
// client directly, and the kill part compares its own hand-over times with the save starts noted
// by SaveTimes. Both come from the steady clock, so they can be compared across threads.
double since(std::chrono::steady_clock::time_point t) {
    return Seconds(std::chrono::steady_clock::now() - t).count();
}

// Jobs the writer hands to the user-interface thread, run by the loop of this program.
struct UiQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
    }
    // Each job is moved out under the lock and called after the lock is released, so a job may
    // post another one without a deadlock. A job posted that way runs in the same call, because
    // the loop ends when it finds the queue empty.
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex);
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

// Forwards to the real client and notes when each save started and whether it ended well.
class SaveTimes final : public ForwardingSpreadsheetClient {
  public:
    struct Save {
        std::chrono::steady_clock::time_point start;
        bool done = false;
    };
    using ForwardingSpreadsheetClient::ForwardingSpreadsheetClient;
    // The start is taken before the call is forwarded, and the lock is taken after it returns, so
    // a long save does not hold up lastSaveStart() on another thread. Failed saves are kept too,
    // with done false.
    int save(Handle program) override {
        const auto start = std::chrono::steady_clock::now();
        const int r = ForwardingSpreadsheetClient::save(program);
        std::lock_guard lock(m_mutex);
        m_saves.push_back({start, r == 0});
        return r;
    }

    // The start of the last save that ended well, if any.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> lastSaveStart() const {
        std::lock_guard lock(m_mutex);
        // Searched from the newest: with a good save begun at 10 s and a failed one at 12 s, the
        // answer is 10 s.
        for (auto it = m_saves.rbegin(); it != m_saves.rend(); ++it) {
            if (it->done) return it->start;
        }
        return std::nullopt;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<Save> m_saves;
};

// A writer on the real office with `channels` logged channels (16 per Instrument).
struct Rig {
    explicit Rig(const std::string& folder, int channels)
        : settings(dialogs, [folder] { return std::optional(folder); }),
          log(clock, view, settings.DataFolder) {
        settings.LoadSettings();
        // Set after LoadSettings, so this path stands whatever the load put there.
        setFixedText(settings.record.SheetProgramPath, sizeof settings.record.SheetProgramPath,
                     "/usr/bin/soffice");
        for (int slot = 0; slot * 16 < channels; ++slot) {
            ResetDeviceRecords(records, slot);
            ResetDevFile(records, slot);
            records.eeprom[slot].TypeCode = 17;
            // The last slot takes the remainder: 64 channels give four slots of 16, while 40 would
            // give 16, 16 and 40 - 32 = 8.
            records.eeprom[slot].ChannelCount =
                static_cast<std::int8_t>(std::min(16, channels - slot * 16));
            setFixedText(records.eeprom[slot].SerialNumber,
                         sizeof records.eeprom[slot].SerialNumber,
                         "BENCH-" + std::to_string(slot + 1));
            records.table.InstrumentCount = slot + 1;
        }
        UnoSpreadsheetClient::Options o;
        // The folder is joined to names without a separator, here and for the workbooks, so it has
        // to end in one.
        o.profileFolder = [folder] { return folder + "calc-profile"; };
        o.headless = true;
        client = std::make_unique<UnoSpreadsheetClient>(o);
        saves = std::make_unique<SaveTimes>(*client);
        // The writer is given the wrapper, not the client beneath it; otherwise its saves would go
        // unrecorded.
        writer = std::make_unique<SpreadsheetLogWriter>(
            *saves, records, settings, log, dialogs, clock, start, SheetWorker::Mode::Thread,
            [this](std::function<void()> job) { ui.post(std::move(job)); });
    }
    ~Rig() {
        // The writer goes first, while the queue its callback posts to still exists; the jobs it
        // left behind then run before the other members are destroyed.
        writer.reset();
        ui.run();
    }
    // Returns 0 when the workbook is open, otherwise the writer's code. While the opening is in
    // progress this loop holds the thread, so it runs the queued jobs itself before each poll.
    int open(const std::string& path) {
        writer->setTargetPath(path);
        int r = writer->open();
        while (r == kOpenInProgress) {
            std::this_thread::sleep_for(50ms);
            ui.run();
            r = writer->pollOpen();
        }
        return r;
    }
    void close() {
        writer->close();
        // The wait comes before the last run(), so that jobs posted while the worker finishes are
        // run as well.
        writer->waitIdle(600s);
        ui.run();
    }

    // The order of the members matters: settings and log are built from the ones above them, and
    // the writer, declared last, refers to nearly all the others.
    ScriptedDialogs dialogs;
    NullMainView view;
    SystemClock clock;
    Settings settings;
    EventLog log;
    InstrumentRecords records{};
    std::atomic<double> start{0.0};
    UiQueue ui;
    std::unique_ptr<UnoSpreadsheetClient> client;
    std::unique_ptr<SaveTimes> saves;
    std::unique_ptr<SpreadsheetLogWriter> writer;
};

// Values run from 20.0 to 69.9 in steps of 0.1 and then wrap: record 498, channel index 3 gives
// 501 % 500 = 1, so 20.1. All 64 values are filled, even for a rig with 16 channels.
ReadingsRecord readings(int n) {
    ReadingsRecord r;
    for (int i = 0; i < 64; ++i) r.values[i] = 20.0f + static_cast<float>((n + i) % 500) / 10.0f;
    return r;
}

TimeRecord timeRecord(double stamp) {
    return TimeRecord{14, 12, 2026, 9, 30, static_cast<int>(stamp) % 60, stamp};
}

// The data rows (a date in column 1) of a workbook, counted by the tests' independent
// reader; -1 when the file cannot be read.
int dataRowsInFile(const std::string& path) {
    const test::Workbook book = test::Workbook::read(path, 300s);
    if (!book.error.empty()) return -1;
    // Testing the type as well as the column keeps text headings in column 1 out of the count.
    return static_cast<int>(std::count_if(book.cells.begin(), book.cells.end(), [](const auto& c) {
        return c.first.second == 1 && c.second.type == "date";
    }));
}

void uiCost(const std::string& folder) {
    std::printf("\n== Cost of one record on the user-interface thread, 64 channels ==\n");
    Rig rig(folder, 64);
    const auto opening = std::chrono::steady_clock::now();
    if (rig.open(folder + "ui.xlsx") != 0) {
        std::printf("open failed\n");
        return;
    }
    std::printf("start of the office and header: %.2f s\n", since(opening));
    std::vector<double> costs;
    for (int n = 0; n < 400; ++n) {
        // The timed stretch covers the hand-over and the end of the tick; running the queued jobs
        // and the pause come after it and are not counted.
        const auto t = std::chrono::steady_clock::now();
        rig.writer->writeRecord(timeRecord(n * 0.02), readings(n));
        rig.writer->endOfTick();
        costs.push_back(since(t) * 1e3);
        rig.ui.run();
        std::this_thread::sleep_for(20ms);
    }
    // What is still queued for the worker after the last record shows up as the length of this
    // wait.
    const auto drain = std::chrono::steady_clock::now();
    rig.writer->waitIdle(600s);
    const double behind = since(drain);
    std::sort(costs.begin(), costs.end());
    double sum = 0;
    for (double c : costs) sum += c;
    std::printf(
        "400 records, one every 20 ms: mean %.3f ms, median %.3f ms, p99 %.3f ms, "
        "max %.3f ms per record\n",
        sum / costs.size(), costs[costs.size() / 2], costs[costs.size() * 99 / 100], costs.back());
    std::printf("the worker finished %.2f s after the last record\n", behind);
    rig.close();
}

void saveTimes(const std::string& folder) {
    std::printf("\n== Save time against rows (16 channels) ==\n");
    for (const char* ext : {"xls", "xlsx"}) {
        Rig rig(folder, 16);
        // The calls go straight to the client, so neither the writer nor its worker adds to the
        // times.
        SpreadsheetClient& c = *rig.client;
        if (c.launch("/usr/bin/soffice") != 0) return;
        SpreadsheetClient::Handle system = -1;
        // A handle counts as valid when it is above zero; the starting value of -1 lets the first
        // try happen.
        for (int i = 0; i < 60 && system <= 0; ++i) system = c.connectProgram();
        const std::string path = folder + "save." + ext;
        if (system <= 0 || c.createWorkbook(system, path, workbookFormatOf(path)) != 0) {
            std::printf("no office: %s\n", c.lastError().c_str());
            return;
        }
        const SpreadsheetClient::Handle wb = c.connectWorkbook(path);
        // The row number carries on from one target to the next: the step to 10,000 adds 9,000
        // rows to the 1,000 already there.
        int row = 1;
        double fill = 0;
        for (int target : {1000, 10000, 65000}) {
            const auto t = std::chrono::steady_clock::now();
            for (; row <= target; ++row) {
                std::vector<SheetCell> cells;
                // 46370 is the day number of 14/12/2026 counted from 30/12/1899, and 0.39583 is
                // 09:30 as a part of a day, 9.5 / 24.
                cells.push_back(SheetCell{SheetCell::Kind::Date, "14/12/2026", 46370.0, 0});
                cells.push_back(SheetCell{SheetCell::Kind::Time, "09:30:00", 0.39583, 0});
                cells.push_back(SheetCell{SheetCell::Kind::Number, "1.0", row * 1.0, 1});
                for (int ch = 0; ch < 16; ++ch) {
                    cells.push_back(SheetCell{SheetCell::Kind::Number, "21.53", 21.53 + ch, 2});
                }
                c.writeCells(wb, {row, 1}, cells);
            }
            // Fill time adds up over the targets and leaves the saves out, so it can be divided by
            // all rows so far: 20 s at 10,000 rows is 2.00 ms per row.
            fill += since(t);
            std::vector<double> saves;
            for (int i = 0; i < 3; ++i) {
                const auto s = std::chrono::steady_clock::now();
                c.save(system);
                saves.push_back(since(s));
            }
            // Sorting three times puts the median at index 1 and the extremes at the ends: 0.9,
            // 0.7 and 0.8 s report 0.8 (0.7..0.9).
            std::sort(saves.begin(), saves.end());
            std::printf(
                ".%-4s %6d rows: save %.3f s (median of 3; %.3f..%.3f), filled in %.1f s "
                "(%.2f ms per row)\n",
                ext, target, saves[1], saves.front(), saves.back(), fill, fill * 1e3 / target);
        }
        // The program handle is given up last, because closing the workbook and quitting still
        // need it.
        c.disconnect(wb);
        c.closeWorkbook(system, CloseAction::DiscardChanges);
        c.quit(system);
        c.disconnect(system);
    }
}

void killRuns(const std::string& folder, int trials) {
    std::printf("\n== Rows lost when the office is killed at a random moment ==\n");
    // The fixed seed makes a repeated run draw the same waits; one generator serves both formats,
    // so their trials differ.
    std::mt19937 random(12);
    for (const char* ext : {"xls", "xlsx"}) {
        const std::string base = folder + "base." + ext;
        {
            // A workbook of 10,000 data rows, written by the writer and closed in order.
            Rig rig(folder, 16);
            if (rig.open(base) != 0) return;
            for (int n = 0; n < 10000; ++n) {
                rig.writer->writeRecord(timeRecord(n), readings(n));
                // This loop has no pauses, so the queue is emptied every 500 records to keep it
                // from growing through all 10,000.
                if (n % 500 == 0) rig.ui.run();
            }
            rig.close();
        }
        // Counted with the same reader as the killed files, so the difference between the two
        // counts is the rows a trial added.
        const int before = dataRowsInFile(base);
        for (int trial = 0; trial < trials; ++trial) {
            const std::string path = folder + "kill" + std::to_string(trial) + "." + ext;
            std::filesystem::copy_file(base, path,
                                       std::filesystem::copy_options::overwrite_existing);
            Rig rig(folder, 16);
            if (rig.open(path) != 0) return;
            std::uniform_int_distribution<int> wait(10, 60);  // 1 to 6 s of records
            const int records = wait(random);
            std::vector<std::chrono::steady_clock::time_point> written;
            for (int n = 0; n < records; ++n) {
                // Noted before the hand-over, one entry per record, for the comparison with the
                // last save's start.
                written.push_back(std::chrono::steady_clock::now());
                rig.writer->writeRecord(timeRecord(n), readings(n));
                rig.writer->endOfTick();
                rig.ui.run();
                std::this_thread::sleep_for(100ms);
            }
            const pid_t office = OfficeProcess::findByPipe(rig.client->pipeName());
            kill(office, SIGKILL);
            // The records a kill may cost: those handed over after the start of the last
            // save that ended well (earlier ones were in the workbook before it began).
            const auto lastSave = rig.saves->lastSaveStart();
            const auto killed = std::chrono::steady_clock::now();
            // With a good save begun 2 s before the kill, about 20 records at 100 ms each come
            // after it and may be lost. Without a good save the whole trial is at risk, so the
            // bound is all its records.
            const long bound = lastSave ? std::count_if(written.begin(), written.end(),
                                                        [&](auto t) { return t > *lastSave; })
                                        : records;
            const double period = lastSave ? Seconds(killed - *lastSave).count() : 0.0;
            // Leaves the writer half a second to react to the loss of the office, then runs what
            // it posted, before the file is read.
            std::this_thread::sleep_for(500ms);
            rig.ui.run();
            const int saved = dataRowsInFile(path) - before;
            // With 10,000 rows before, 10,022 after and 30 records written, 22 were saved and 8
            // lost. An unreadable file gives -1 - 10,000, which is raised to 0, so all 30 count as
            // lost.
            const int lost = records - std::max(saved, 0);
            std::printf(
                ".%-4s trial %d: %d records written, %d in the file, %d lost%s; last good save "
                "began %.2f s before the kill, %ld records after it: %s\n",
                ext, trial + 1, records, std::max(saved, 0), lost,
                saved < 0 ? " (file unreadable)" : "", period, bound,
                lost <= bound ? "within one save period" : "MORE than one save period");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RunRig rig("sheet");
    // Without arguments each part runs. Otherwise names are matched exactly, and the order stays
    // the one below, whatever the order of the arguments.
    auto wants = [&](const char* part) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], part) == 0) return true;
        }
        return false;
    };
    if (wants("ui")) uiCost(rig.folder);
    if (wants("save")) saveTimes(rig.folder);
    if (wants("kill")) killRuns(rig.folder, 5);
    return 0;
}
