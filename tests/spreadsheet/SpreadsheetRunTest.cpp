// Logging runs into real LibreOffice Calc workbooks, headless: a simulated Instrument on a
// pseudo-terminal, the application's tick, the writer on its worker thread, and the files
// read back by openpyxl and xlrd. Each run starts its own office, as the program does.

#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FakeMainView.h"
#include "OfficeHand.h"
#include "OfficeSupport.h"
#include "TempDir.h"
#include "app/Application.h"
#include "instrument-sim/InstrumentProfile.h"
#include "instrument-sim/PtyInstrument.h"
#include "logging/DataLogRun.h"
#include "logging/SpreadsheetLogWriter.h"
#include "office/OfficeProcess.h"
#include "office/UnoSheetTableSource.h"
#include "office/UnoSpreadsheetClient.h"
#include "platform/PortMap.h"
#include "platform/SystemClock.h"
#include "platform/TermiosPortProvider.h"
#include "review/LogLine.h"
#include "review/ReviewLog.h"
#include "review/WorkbookLogReader.h"
#include "testkit/ScriptedDialogs.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using test::Workbook;

// How long a start of the office may take: one or two seconds on an idle machine, but far
// longer on a loaded one, where the tests must not fail for it.
constexpr std::chrono::milliseconds kOfficeStartLimit = 150s;
// One connection attempt's wait for the starting office (20 attempts are made).
constexpr std::chrono::milliseconds kTestAttemptWait = 6000ms;

class SpreadsheetRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        auto profile = InstrumentProfile::parse(
            "type=17,channels=2,serial=CALC-1,temp=42.5,period=0.2", error);
        ASSERT_TRUE(profile) << error;
        sim = std::make_unique<PtyInstrument>(*profile);
        ASSERT_TRUE(sim->open(error)) << error;
        sim->start();
        std::ofstream(dataDir.path() / "ports.conf") << "COM1=" << sim->slavePath() << "\n";
    }

    // The application with a real office client; `attemptWait` as the client's option.
    Application& makeApp(std::chrono::milliseconds attemptWait = kTestAttemptWait) {
        if (app) app->QuitApplication(false);
        dataLog.reset();
        app.reset();
        recorder.reset();
        uno.reset();
        ports.reset();
        UnoSpreadsheetClient::Options o;
        o.profileFolder = [] { return test::sharedOfficeProfile(); };
        o.headless = true;
        o.attemptWait = attemptWait;
        uno = std::make_unique<UnoSpreadsheetClient>(o);
        recorder = std::make_unique<test::RecordingClient>(*uno);
        ports = std::make_unique<TermiosPortProvider>(PortMap::load(dataDir.folder()));
        app = std::make_unique<Application>(
            Platform{clock, *ports, dialogs, cursor,
                     [this] { return std::optional(dataDir.folder()); }},
            view);
        dataLog = std::make_unique<DataLogRun>(*app, app->station(), view, dialogs, clock, cursor,
                                               recorder.get());
        app->InitApplication();
        app->SetupMainPanel();
        setFixedText(app->station().settings.record.SheetProgramPath,
                     sizeof app->station().settings.record.SheetProgramPath, "/usr/bin/soffice");
        app->station().settings.record.LanguageConfirmed = 1;
        app->Timer100msTick();  // the start-up scan, then Acquisition
        app->waitForScan();
        EXPECT_EQ(app->operatingMode(), OperatingMode::Acquisition) << view.eventLogBox;
        return *app;
    }

    // Chooses the target and the format the way the user does.
    void target(const std::string& name) {
        app->station().settings.setLogTargetPath(path(name));
        const bool xlsx = name.ends_with(".xlsx");
        dataLog->EnDisDDE(SheetSwitch::Spreadsheet, true);
        dataLog->EnDisDDE(SheetSwitch::Format, xlsx);
        dataLog->set_acqui_speed(1.0);
        ASSERT_EQ(app->station().settings.LogTargetPath, path(name));
    }

    // Ticks every 100 ms (events in between) until `done`, at most `limit`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            app->Timer100msTick();
            test::processEventsFor(100ms);
        }
        return done();
    }
    bool startRun() {
        dataLog->StartLogging(false);
        return runUntil([this] { return dataLog->state() != LogState::StartRequested; },
                        kOfficeStartLimit) &&
               dataLog->state() == LogState::Running;
    }
    // Waits until the workbook on disk has its next-row cell at `row` or beyond.
    Workbook savedUpTo(const std::string& name, int row) {
        Workbook book;
        runUntil(
            [&] {
                book = Workbook::read(path(name));
                return !book.value(1, 3).empty() && std::stod(book.value(1, 3)) >= row;
            },
            30s);
        return book;
    }
    bool officeEnded() {
        return runUntil([this] { return OfficeProcess::findByPipe(uno->pipeName()) == 0; }, 20s);
    }
    int eventLines(const std::string& part) const {
        int n = 0;
        for (std::size_t at = view.eventLogBox.find(part); at != std::string::npos;
             at = view.eventLogBox.find(part, at + part.size())) {
            ++n;
        }
        return n;
    }
    std::string path(const std::string& name) const { return (dataDir.path() / name).string(); }

    void TearDown() override {
        // A run still going (a failed check) is closed as on quitting.
        if (app) app->QuitApplication(false);
        dataLog.reset();
        app.reset();
        recorder.reset();
        uno.reset();
        if (sim) sim->stop();
    }

    test::TempDir dataDir;
    SystemClock clock;
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    test::FakeMainView view;
    std::unique_ptr<PtyInstrument> sim;
    std::unique_ptr<TermiosPortProvider> ports;
    std::unique_ptr<UnoSpreadsheetClient> uno;
    std::unique_ptr<test::RecordingClient> recorder;
    std::unique_ptr<Application> app;
    std::unique_ptr<DataLogRun> dataLog;
};

// Checks data row `row` of a run: date, time, seconds and the two channels at 42.50.
void expectDataRow(const Workbook& book, int row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(book.type(row, 1), "date");
    EXPECT_EQ(book.type(row, 2), "time");
    EXPECT_EQ(book.type(row, 3), "number");
    EXPECT_EQ(book.type(row, 4), "number");
    EXPECT_EQ(book.value(row, 4), "42.5");
    EXPECT_EQ(book.value(row, 5), "42.5");
    EXPECT_NE(book.cells.count({row, 4}) ? book.cells.at({row, 4}).format.find("0.00")
                                         : std::string::npos,
              std::string::npos);
}

TEST_F(SpreadsheetRunTest, aNewWorkbookFillsRowByRowAndStopEndsTheOffice) {
    makeApp();
    target("plant.xls");
    ASSERT_TRUE(startRun()) << view.eventLogBox;
    // Saved at the start: the header, and the next-row cell still on the header row.
    Workbook book = Workbook::read(path("plant.xls"));
    ASSERT_TRUE(book.error.empty()) << book.error;
    EXPECT_EQ(book.value(1, 3), "1.0");
    EXPECT_EQ(book.value(1, 1), "Kelmori, Inc.");
    EXPECT_EQ(book.value(2, 1), "Instrument(serial):");
    EXPECT_EQ(book.value(2, 4) + " " + book.value(2, 5), "1(CALC-1) 1(CALC-1)");
    EXPECT_EQ(book.value(3, 1), "Channel name:");
    EXPECT_EQ(book.value(4, 1), "Channel #:");
    EXPECT_EQ(book.value(4, 4) + " " + book.value(4, 5), "1.0 2.0");
    EXPECT_EQ(book.type(4, 5), "number");
    EXPECT_EQ(book.value(5, 1) + " " + book.value(5, 2), "dd/mm/yyyy hh:mm:ss");
    EXPECT_EQ(book.lastRow(), 5);

    // After the first data row (row 6) and its save, the next-row cell holds 7.
    ASSERT_TRUE(runUntil([this] { return dataLog->recordsLogged() >= 1.0; }));
    ASSERT_EQ(dataLog->recordsLogged(), 1.0);
    ASSERT_TRUE(dataLog->sheetLog()->waitIdle(30s));
    book = Workbook::read(path("plant.xls"));
    EXPECT_EQ(book.value(1, 3), "7.0");
    EXPECT_EQ(book.lastRow(), 6);
    expectDataRow(book, 6);
    EXPECT_EQ(book.value(6, 3), "0.0");

    ASSERT_TRUE(runUntil([this] { return dataLog->recordsLogged() >= 3.0; }));
    dataLog->StartLogging(true);
    ASSERT_TRUE(runUntil([this] { return dataLog->state() == LogState::Idle; }));
    EXPECT_TRUE(officeEnded());
    const std::vector<std::string> commands = recorder->commands();
    EXPECT_EQ(commands.front(), "Create " + path("plant.xls") + " (xls)");
    EXPECT_EQ(commands.back(), "Quit");

    book = Workbook::read(path("plant.xls"));
    const int rows = static_cast<int>(dataLog->recordsLogged());
    EXPECT_EQ(book.value(1, 3), std::to_string(6 + rows) + ".0");
    EXPECT_EQ(book.lastRow(), 5 + rows);
    for (int row = 6; row < 6 + rows; ++row) expectDataRow(book, row);
}

TEST_F(SpreadsheetRunTest, anExistingWorkbookContinuesAtItsNextRowAndKeepsSavedRowsWhenCalcDies) {
    // A workbook of an earlier run: its next-row cell says 120.
    QProcess writer;
    writer.start("/usr/bin/python3",
                 {"-c",
                  "import openpyxl,sys\nwb=openpyxl.Workbook()\nws=wb.active\n"
                  "ws['A1']='Kelmori, Inc.'\nws['C1']=120\nws['A119']='earlier data'\n"
                  "wb.save(sys.argv[1])",
                  QString::fromStdString(path("plant.xlsx"))});
    ASSERT_TRUE(writer.waitForFinished(30000));
    makeApp();
    target("plant.xlsx");
    ASSERT_TRUE(startRun()) << view.eventLogBox;
    Workbook book = savedUpTo("plant.xlsx", 127);
    EXPECT_EQ(book.value(119, 1), "earlier data");
    EXPECT_EQ(book.value(120, 1), "Kelmori, Inc.");
    EXPECT_EQ(book.value(124, 1), "dd/mm/yyyy");
    expectDataRow(book, 125);
    expectDataRow(book, 126);

    // The office dies: the next tick ends the run, and nothing more is said to it. (A save
    // already on its way when it died may still be tried.)
    recorder->clear();
    view.eventLogBox.clear();
    const pid_t office = OfficeProcess::findByPipe(uno->pipeName());
    ASSERT_GT(office, 0);
    ASSERT_EQ(kill(office, SIGKILL), 0);
    ASSERT_TRUE(runUntil([this] { return dataLog->state() != LogState::Running; }, 10s));
    const std::size_t sent = recorder->commands().size();
    EXPECT_LE(sent, 1u);
    for (const std::string& c : recorder->commands()) EXPECT_EQ(c, "Save");
    ASSERT_TRUE(runUntil([this] { return dataLog->state() == LogState::Idle; }, 1s));
    EXPECT_EQ(eventLines("=> Logging stopped\n"), 1);
    runUntil([] { return false; }, 1500ms);
    EXPECT_EQ(recorder->commands().size(), sent);

    // Every row saved before it died is in the file, under the next-row cell.
    book = Workbook::read(path("plant.xlsx"));
    ASSERT_TRUE(book.error.empty()) << book.error;
    const int next = static_cast<int>(std::stod(book.value(1, 3)));
    EXPECT_GE(next, 127);
    for (int row = 125; row < next; ++row) expectDataRow(book, row);

    // A new start after that finds the office gone and starts another.
    ASSERT_TRUE(startRun()) << view.eventLogBox;
    EXPECT_EQ(app->station().settings.record.SheetNextRow, next + 5);
    dataLog->StartLogging(true);
    ASSERT_TRUE(runUntil([this] { return dataLog->state() == LogState::Idle; }));
    EXPECT_TRUE(officeEnded());
}

TEST_F(SpreadsheetRunTest, closingTheWorkbookByHandStopsTheRun) {
    makeApp();
    target("plant.xls");
    ASSERT_TRUE(startRun()) << view.eventLogBox;
    savedUpTo("plant.xls", 8);

    // The user closes the workbook's window: the office goes on without it, and the run
    // ends at the next tick without another word to the office (a save already on its
    // way may still be tried).
    recorder->clear();
    view.eventLogBox.clear();
    std::string error;
    ASSERT_EQ(test::closeDocumentsByHand(uno->pipeName(), error), 1) << error;
    ASSERT_TRUE(runUntil([this] { return dataLog->state() == LogState::Idle; }, 10s));
    EXPECT_EQ(eventLines("=> Logging stopped\n"), 1) << view.eventLogBox;
    EXPECT_EQ(eventLines("Error"), 0) << view.eventLogBox;
    runUntil([] { return false; }, 1500ms);
    const std::vector<std::string> commands = recorder->commands();
    EXPECT_LE(commands.size(), 1u);
    for (const std::string& c : commands) EXPECT_EQ(c, "Save");

    // Every row saved before it is in the file, under the next-row cell.
    const Workbook book = Workbook::read(path("plant.xls"));
    ASSERT_TRUE(book.error.empty()) << book.error;
    const int next = static_cast<int>(std::stod(book.value(1, 3)));
    EXPECT_GE(next, 8);
    EXPECT_EQ(book.lastRow(), next - 1);
    for (int row = 6; row < next; ++row) expectDataRow(book, row);

    // The office left without a workbook is the user's to end; here the test ends it.
    uno->endProgram();
    EXPECT_TRUE(officeEnded());
}

TEST_F(SpreadsheetRunTest, aFullWorkbookContinuesInANewOne) {
    makeApp();
    target("plant.xlsx");
    dataLog->sheetLog()->setRolloverRows(7);  // the second data row fills it
    ASSERT_TRUE(startRun()) << view.eventLogBox;
    ASSERT_TRUE(runUntil([this] { return app->station().settings.record.SheetLogSequence == 1; }));
    // Rows that arrive while the next workbook opens follow into it; it must not fill up
    // at once on this tiny threshold.
    dataLog->sheetLog()->setRolloverRows(kSheetRolloverRows);
    ASSERT_TRUE(
        runUntil([this] { return eventLines("Logging continues in") == 1; }, kOfficeStartLimit));
    ASSERT_TRUE(runUntil([this] { return app->station().settings.record.SheetNextRow >= 7; }));
    dataLog->StartLogging(true);
    ASSERT_TRUE(runUntil([this] { return dataLog->state() == LogState::Idle; }));
    EXPECT_TRUE(officeEnded());
    EXPECT_EQ(eventLines("Logging continues in " + path("plant_001.xlsx")), 1);

    const Workbook first = Workbook::read(path("plant.xlsx"));
    EXPECT_EQ(first.value(1, 3), "8.0");
    expectDataRow(first, 6);
    expectDataRow(first, 7);
    const Workbook second = Workbook::read(path("plant_001.xlsx"));
    EXPECT_EQ(second.value(1, 1), "Kelmori, Inc.");
    const int next = static_cast<int>(std::stod(second.value(1, 3)));
    EXPECT_EQ(second.lastRow(), next - 1);
    for (int row = 6; row < next; ++row) expectDataRow(second, row);
    // Every record is in one of the two.
    EXPECT_EQ(2 + next - 6, static_cast<int>(dataLog->recordsLogged()));
}

TEST_F(SpreadsheetRunTest, startsThatFailSayWhyAndEndWhatTheyStarted) {
    // A "program" that starts and never answers; it leaves its process id behind.
    const std::string mute = path("mute-office");
    std::ofstream(mute) << "#!/bin/sh\necho $$ > " << path("mute.pid") << "\nexec sleep 600\n";
    std::filesystem::permissions(mute, std::filesystem::perms::owner_all);
    dataDir.write("notes.tem", "not a program\n");
    dataDir.write("text.xls", "Date\tValue\n");

    struct Case {
        const char* program;
        const char* target;
        int code;
        std::chrono::milliseconds attemptWait;  // short where nothing will ever answer
    };
    const Case cases[] = {
        {"notes.tem", "a.xls", -6, 100ms},
        {"mute-office", "a.xls", -6, 100ms},
        {nullptr, "text.xls", -3, kTestAttemptWait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        makeApp(c.attemptWait);
        const std::string program = c.program ? path(c.program) : "/usr/bin/soffice";
        setFixedText(app->station().settings.record.SheetProgramPath,
                     sizeof app->station().settings.record.SheetProgramPath, program);
        target(c.target);
        view.eventLogBox.clear();
        dataLog->StartLogging(false);
        ASSERT_TRUE(
            runUntil([this] { return dataLog->state() == LogState::Idle; }, kOfficeStartLimit))
            << view.eventLogBox;
        EXPECT_EQ(eventLines("Error " + std::to_string(c.code) + " opening spreadsheet log " +
                             path(c.target)),
                  1)
            << view.eventLogBox;
        EXPECT_EQ(eventLines("=> Logging started"), 0);
        EXPECT_TRUE(officeEnded());
    }
    // The program that never answered was ended.
    std::ifstream pidFile(path("mute.pid"));
    pid_t mutePid = 0;
    ASSERT_TRUE(pidFile >> mutePid);
    EXPECT_NE(kill(mutePid, 0), 0);
    EXPECT_EQ(dataDir.read("text.xls"), "Date\tValue\n");
    EXPECT_FALSE(std::filesystem::exists(path("a.xls")));
}

// A workbook the spreadsheet log wrote, read back for review through the office (hidden,
// read-only, ended afterwards): every row's time and values as the independent reader
// finds them, and the file not changed by the reading.
TEST_F(SpreadsheetRunTest, aLoggedWorkbookIsReadBackForReviewUnchanged) {
    makeApp();
    target("review.xlsx");
    ASSERT_TRUE(startRun()) << view.eventLogBox;
    ASSERT_TRUE(runUntil([this] { return dataLog->recordsLogged() >= 3.0; }));
    dataLog->StartLogging(true);
    ASSERT_TRUE(runUntil([this] { return dataLog->state() == LogState::Idle; }));
    ASSERT_TRUE(officeEnded());
    const Workbook book = Workbook::read(path("review.xlsx"));
    ASSERT_TRUE(book.error.empty()) << book.error;
    const int rows = book.lastRow() - 5;
    ASSERT_GE(rows, 3);
    std::ifstream before(path("review.xlsx"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(before)), {});
    const auto modified = std::filesystem::last_write_time(path("review.xlsx"));

    UnoSheetTableSource::Options o;
    o.profileFolder = [this] { return path("review-profile"); };
    UnoSheetTableSource sheets(o);
    const std::atomic<bool> cancel{false};
    std::atomic<double> progress{0};
    TextLogReader::Result r =
        WorkbookLogReader::read(sheets, {path("review.xlsx")}, {}, cancel, &progress);
    ASSERT_TRUE(r.log) << r.error;
    EXPECT_TRUE(r.log->notes().empty()) << r.log->notes().front();
    ASSERT_EQ(r.log->channels().size(), 2u);
    EXPECT_EQ(r.log->channels()[0].serial, "CALC-1");
    EXPECT_EQ(r.log->channels()[1].number, 2);
    ASSERT_EQ(r.log->rowCount(), static_cast<std::size_t>(rows));
    ReviewRow row;
    for (int i = 0; i < rows; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(r.log->readRow(static_cast<std::size_t>(i), row));
        const std::string iso = isoText(row.wallSeconds);
        EXPECT_EQ(iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4),
                  book.value(6 + i, 1));
        EXPECT_EQ(iso.substr(11), book.value(6 + i, 2));
        EXPECT_FLOAT_EQ(row.values[0], std::stof(book.value(6 + i, 4)));
        EXPECT_FLOAT_EQ(row.values[1], std::stof(book.value(6 + i, 5)));
    }
    std::ifstream after(path("review.xlsx"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), bytes);
    EXPECT_EQ(std::filesystem::last_write_time(path("review.xlsx")), modified);
    // The review's office has ended.
    EXPECT_EQ(OfficeProcess::findByPipe(UnoSheetTableSource::pipeNameFor(path("review-profile"))),
              0);

    // Not a workbook: the office refuses it, and says so.
    std::ofstream(path("text.xls")) << "Harrowell Corporation\r\n";
    r = WorkbookLogReader::read(sheets, {path("text.xls")}, {}, cancel, nullptr);
    EXPECT_FALSE(r.log);
    EXPECT_EQ(r.error.rfind("text.xls cannot be read: ", 0), 0u) << r.error;
}

}  // namespace
}  // namespace tvx
