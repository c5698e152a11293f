// The spreadsheet log on a scripted conversation and the virtual clock: the order of the
// conversation, the header and rows, the next-row cell, the result codes and what a failed
// start leaves behind, the closing retries, the disconnect reaction, rollover, and the two
// switches.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>

#include "AppFixture.h"
#include "logging/SpreadsheetLogWriter.h"

namespace tvx {
namespace {

using Kind = ScriptedSpreadsheetClient::Call::Kind;
using test::readings;
using test::SimulatedPort;

// Fixture for the application's own spreadsheet writer. The scripted client `sheet` takes the
// place of the spreadsheet program: it records each call, keeps the cells written and fails where
// a test tells it to, while waits run on the virtual clock.
class SpreadsheetLogTest : public test::AppFixture {
  protected:
    // /bin/sh is only a file that exists. With a path that names nothing, opening the log would
    // first ask the user where the program is.
    void SetUp() override {
        app.InitApplication();
        setFixedText(app.station().settings.record.SheetProgramPath,
                     sizeof app.station().settings.record.SheetProgramPath, "/bin/sh");
    }
    SpreadsheetLogWriter& writer() { return *dataLog.sheetLog(); }
    // The target must be set before the opening, which reads it. The result is 0 or a negative
    // error code, available as soon as the call returns.
    int open(const std::string& name) {
        writer().setTargetPath(path(name));
        return writer().OpenSpreadsheetLog();
    }
    std::string text(int row, int column) const {
        const std::optional<SheetCell> c = sheet.cell({row, column});
        return c ? c->text : "<none>";
    }
    // Every call as one line: "Save", "Write 6,1..6,6".
    std::vector<std::string> transcript() const { return sheet.transcript(); }
};

TEST_F(SpreadsheetLogTest, newWorkbookGetsTheHeaderThenOneRowPerRecordWithASaveEach) {
    workedExampleInstruments();
    // The seconds column counts from the run's first record.
    std::atomic<double> logStartTime{0.0};
    Station& station = app.station();
    // A writer of the test's own, on the same station and sheet, so that the test controls the
    // start time. In Inline mode the calls are complete when the method returns, and the
    // transcript can be compared right away.
    SpreadsheetLogWriter writer(sheet, station.records, station.settings, station.eventLog, dialogs,
                                clock, logStartTime, SheetWorker::Mode::Inline);
    writer.setTargetPath(path("plant.xls"));
    ASSERT_EQ(writer.OpenSpreadsheetLog(), 0);
    const std::string target = path("plant.xls");
    // The order is fixed: start the program, talk to it, create the workbook, talk to that, then
    // write the header and save once at its end. Columns 4 to 6 belong to the three logged
    // channels; the first three hold date, time and seconds.
    EXPECT_EQ(transcript(), (std::vector<std::string>{
                                "Launch /bin/sh", "Connect program", "Create " + target + " (xls)",
                                "Connect " + target, "Write 1,3", "Write 1,1", "Write 2,1",
                                "Write 2,4..2,6", "Write 3,1", "Write 3,4..3,6", "Write 4,1",
                                "Write 4,4..4,6", "Write 5,1..5,2", "Fit columns 1..6", "Save"}));
    // Cell 1,3 still names the row where the header began, although the settings already say 6. It
    // moves on only with the first data row, below.
    EXPECT_EQ(text(1, 3), "1");
    EXPECT_EQ(text(1, 1), "Kelmori, Inc.");
    EXPECT_EQ(text(2, 1), "Instrument(serial):");
    EXPECT_EQ(text(2, 4) + " " + text(2, 5) + " " + text(2, 6), "1(A1234) 1(A1234) 2(B5678)");
    EXPECT_EQ(text(3, 1), "Channel name:");
    EXPECT_EQ(text(3, 4) + " " + text(3, 5) + " " + text(3, 6),
              "1(Winding A) 2(Winding B) 3(Top oil)");
    EXPECT_EQ(text(4, 1), "Channel #:");
    EXPECT_EQ(text(4, 4) + " " + text(4, 5) + " " + text(4, 6), "1 2 7");
    EXPECT_EQ(sheet.cell({4, 6})->kind, SheetCell::Kind::Number);
    EXPECT_EQ(text(5, 1) + " " + text(5, 2), "dd/mm/yyyy hh:mm:ss");
    // The header takes rows 1 to 5, so the first record goes to row 6.
    EXPECT_EQ(app.station().settings.record.SheetNextRow, 6);

    sheet.clearCalls();
    // Set after the opening: the writer must read the start time when it writes a row. 1005.5 -
    // 1000.5 gives the 5.0 in the seconds column.
    logStartTime = 1000.5;
    writer.WriteSpreadsheetRow(TimeRecord{25, 3, 2015, 14, 2, 7, 1005.5},
                               readings({{0, 61.25f}, {1, 60.8f}, {18, -999.22f}}));
    // The next-row cell is written after the row and before the save, so the file on disk names
    // the row that really comes next.
    EXPECT_EQ(transcript(), (std::vector<std::string>{"Write 6,1..6,6", "Write 1,3", "Save"}));
    EXPECT_EQ(text(1, 3), "7");
    EXPECT_EQ(app.station().settings.record.SheetNextRow, 7);

    // Each cell shows the text of the text log's line and keeps its type.
    const SheetCell date = *sheet.cell({6, 1});
    EXPECT_EQ(date.kind, SheetCell::Kind::Date);
    EXPECT_EQ(date.text, "25/03/2015");
    EXPECT_EQ(date.value, 42088.0);  // 25 March 2015 in the spreadsheet calendar
    const SheetCell time = *sheet.cell({6, 2});
    EXPECT_EQ(time.kind, SheetCell::Kind::Time);
    EXPECT_EQ(time.text, "14:02:07");
    // The time is the fraction of the day: 50527 seconds of 86400.
    EXPECT_DOUBLE_EQ(time.value, (14 * 3600 + 2 * 60 + 7) / 86400.0);
    EXPECT_EQ(*sheet.cell({6, 3}), (SheetCell{SheetCell::Kind::Number, "5.0", 5.0, 1}));
    // The reading with index 18 fills the third logged column, and its negative value is written
    // like any other.
    EXPECT_EQ(text(6, 4) + " " + text(6, 5) + " " + text(6, 6), "61.25 60.80 -999.22");
    EXPECT_EQ(sheet.cell({6, 5})->decimals, 2);
    // The cell holds the number it shows, not the reading's single-precision neighbour
    // (60.8f is 60.799999237...): a reader of the file gets 60.8.
    EXPECT_EQ(sheet.cell({6, 5})->value, 60.8);
    EXPECT_EQ(sheet.cell({6, 6})->value, -999.22);
}

TEST_F(SpreadsheetLogTest, existingWorkbookContinuesAtItsNextRowCell) {
    placeInstrument(0, 17, 1, "ONE");
    struct Case {
        const char* name;
        std::optional<CellValue> nextRow;
        int headerRow;
    };
    // Cell 1,3 is used when it has a number or its text starts with one, and the row is from 1 to
    // the limit. Anything else, a failed read included, starts again at row 1.
    const Case cases[] = {
        {"number 120", CellValue{"120", 120.0}, 120},
        {"text 120 of an older workbook", CellValue{"120", std::nullopt}, 120},
        {"text with a number at its start", CellValue{"  37 rows", std::nullopt}, 37},
        {"number shown with decimals", CellValue{"88.00", 88.0}, 88},
        {"the last row before rollover", CellValue{"65001", 65001.0}, 65001},
        {"zero", CellValue{"0", 0.0}, 1},
        {"past the limit", CellValue{"70000", 70000.0}, 1},
        {"text", CellValue{"Kelmori", std::nullopt}, 1},
        {"a formula's error", CellValue{"#DIV/0!", std::nullopt}, 1},
        {"a read that fails", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file must exist on disk, because that decides whether the workbook is opened or
        // created.
        dataDir.write("old.xlsx", "workbook bytes");
        sheet.clearCalls();
        sheet.setReadResult({1, 3}, c.nextRow);
        ASSERT_EQ(open("old.xlsx"), 0);
        const std::vector<std::string> calls = transcript();
        ASSERT_GE(calls.size(), 6u);
        EXPECT_EQ(calls[2], "Open " + path("old.xlsx") + " (xlsx)");
        EXPECT_EQ(calls[4], "Read 1,3");
        // The accepted row is written back before the header, so after an unusable value the cell
        // holds 1.
        EXPECT_EQ(calls[5], "Write 1,3");
        EXPECT_EQ(text(1, 3), std::to_string(c.headerRow));
        EXPECT_EQ(calls[6], "Write " + std::to_string(c.headerRow) + ",1");
        // A new header is written at the continuation row and takes five rows: with 120 in the
        // cell, the data goes on at 125.
        EXPECT_EQ(app.station().settings.record.SheetNextRow, c.headerRow + 5);
        writer().CloseSpreadsheetLog();
    }
}

TEST_F(SpreadsheetLogTest, theLanguageLettersNameTheSameCellsOrNoneAtAll) {
    placeInstrument(0, 17, 1, "ONE");
    struct Case {
        char row;
        char column;
        bool namesCells;
    };
    // The French letters first, so their cells are checked on an empty sheet.
    const Case cases[] = {
        {'L', 'C', true}, {'R', 'C', true}, {'r', 'c', false}, {'Z', 'S', false}, {'R', 'S', false},
    };
    // Filled by the first accepted pair and compared with the second, so the letters L, C and R, C
    // must lead to the same calls.
    std::vector<std::string> french;
    for (const Case& c : cases) {
        SCOPED_TRACE((std::string{c.row, c.column}));
        // Both letters have to fit together: R and S name nothing, although R is a row letter that
        // works with C, and lower case does not count.
        app.station().settings.record.RowLetter = c.row;
        app.station().settings.record.ColumnLetter = c.column;
        sheet.clearCalls();
        ASSERT_EQ(open("letters.xls"), 0);
        writer().WriteSpreadsheetRow(TimeRecord{1, 2, 2026, 3, 4, 5, 0.0}, readings({{0, 1.5f}}));
        if (c.namesCells) {
            if (french.empty()) {
                french = transcript();
                EXPECT_EQ(text(6, 4), "1.50");
                EXPECT_EQ(text(1, 3), "7");
            } else {
                EXPECT_EQ(transcript(), french);  // both languages write the same cells
            }
        } else {
            // No cell is written or read; the workbook is still created and saved.
            EXPECT_EQ(sheet.count(Kind::WriteCells), 0);
            EXPECT_EQ(sheet.count(Kind::ReadCell), 0);
            // The two saves are the one after the header and the one after the row; both happen
            // although no cell was written.
            EXPECT_EQ(sheet.commands(),
                      (std::vector<std::string>{"Create " + path("letters.xls") + " (xls)", "Save",
                                                "Save"}));
        }
        writer().CloseSpreadsheetLog();
    }

    // A failed start names the first cell the letters could not name on its row.
    app.station().records.devFile[0].LogEnable[0] = 0;
    // The log is emptied so that the count of one covers this opening alone.
    view.eventLogBox.clear();
    EXPECT_EQ(open("letters.xls"), -5);
    EXPECT_EQ(eventLines("Error -5 opening spreadsheet log " + path("letters.xls") +
                         ": no channel is selected for logging (not a cell: R2S1)\n"),
              1)
        << view.eventLogBox;
}

TEST_F(SpreadsheetLogTest, failedStartsReturnTheirCodeAndEndWhatTheyStarted) {
    placeInstrument(0, 17, 1, "ONE");
    struct Case {
        const char* name;
        // Arms the failure on the scripted client just before the opening.
        std::function<void(ScriptedSpreadsheetClient&)> script;
        bool existing;
        int code;
        bool quitSent;
    };
    // A program that cannot be started and one that does not answer in 20 attempts both give -6.
    // In those two cases there is no conversation with the program, so no Quit can be sent; later
    // failures must send it.
    const Case cases[] = {
        {"program cannot be started", [](auto& s) { s.queueLaunchResult(kLaunchFailed); }, false,
         -6, false},
        {"program never answers", [](auto& s) { s.failProgramConnects(20); }, false, -6, false},
        {"existing workbook cannot be opened",
         [](auto& s) { s.failCommands(Kind::OpenWorkbook, 1); }, true, -3, true},
        {"new workbook cannot be saved", [](auto& s) { s.failCommands(Kind::CreateWorkbook, 1); },
         false, -7, true},
        {"workbook does not answer", [this](auto& s) { s.failWorkbookConnects(path("t.xls"), 1); },
         false, -8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what an earlier case may have left, so that each case decides for itself between
        // opening and creating.
        std::filesystem::remove(path("t.xls"));
        if (c.existing) dataDir.write("t.xls", "x");
        sheet.clearCalls();
        c.script(sheet);
        view.eventLogBox.clear();
        EXPECT_EQ(open("t.xls"), c.code);
        EXPECT_FALSE(writer().isOpen());
        EXPECT_EQ(sheet.openConversations(), 0);
        EXPECT_FALSE(sheet.programRunning());
        const std::vector<std::string> commands = sheet.commands();
        EXPECT_EQ(!commands.empty() && commands.back() == "Quit", c.quitSent);
        // Whatever failed, ending the program is the last call, even after a launch that failed.
        EXPECT_EQ(transcript().back(), "EndProgram");
        EXPECT_EQ(eventLines("Error " + std::to_string(c.code) + " opening spreadsheet log " +
                             path("t.xls") + ": "),
                  1)
            << view.eventLogBox;
    }
}

TEST_F(SpreadsheetLogTest, theProgramGetsTwentyAttemptsFourSecondsApartInAll) {
    placeInstrument(0, 17, 1, "ONE");
    // With 19 failures, the last of the 20 attempts succeeds.
    sheet.failProgramConnects(19);
    const auto before = clock.totalDelayed();
    ASSERT_EQ(open("late.xls"), 0);
    EXPECT_EQ(sheet.count(Kind::ConnectProgram), 20);
    EXPECT_EQ(sheet.count(Kind::ConnectWorkbook), 1);
    // A wait of 0.2 s follows each failed attempt and none follows the success: 19 * 0.2 = 3.8 s,
    // all on the virtual clock.
    EXPECT_EQ(clock.totalDelayed() - before, seconds(0.2) * 19);
}

TEST_F(SpreadsheetLogTest, noSelectedChannelStopsAfterTheSerialLabel) {
    placeInstrument(0, 17, 1, "NONE");
    app.station().records.devFile[0].LogEnable[0] = 0;
    // The lack of channels is noticed at the serial number row: its label is already written, row
    // 3 is not begun, and the program is ended.
    EXPECT_EQ(open("none.xls"), -5);
    EXPECT_EQ(text(1, 1), "Kelmori, Inc.");
    EXPECT_EQ(text(2, 1), "Instrument(serial):");
    EXPECT_FALSE(sheet.cell({3, 1}));
    EXPECT_FALSE(sheet.programRunning());
}

TEST_F(SpreadsheetLogTest, aSerialCellThatFailsIsWrittenOnceMore) {
    placeInstrument(0, 17, 2, "SER");
    // The failure applies to the next write that starts at this cell and then is used up, so the
    // repeated write goes through.
    sheet.failWrites({2, 4}, 1);
    sheet.failWrites({3, 4}, 1);  // other rows are not retried
    // The opening succeeds although the write of the channel names failed. A gap in the header
    // does not stop the log.
    ASSERT_EQ(open("retry.xls"), 0);
    const std::vector<std::string> t = transcript();
    EXPECT_EQ(std::count(t.begin(), t.end(), "Write 2,4..2,5"), 2);
    EXPECT_EQ(std::count(t.begin(), t.end(), "Write 3,4..3,5"), 1);
    EXPECT_EQ(text(2, 5), "1(SER)");
    EXPECT_FALSE(sheet.cell({3, 4}));
}

TEST_F(SpreadsheetLogTest, aMissingProgramAsksWhereItIs) {
    placeInstrument(0, 17, 1, "ONE");
    const std::string missing = path("no-such-office");
    setFixedText(app.station().settings.record.SheetProgramPath,
                 sizeof app.station().settings.record.SheetProgramPath, missing);
    // No value stands for a user who closes the file dialog without choosing.
    dialogs.answerFile(std::nullopt);
    EXPECT_EQ(open("a.xls"), -6);
    // Two dialogs: first the message, then the file selection. Since the program has to exist,
    // that one does not allow a new name.
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[0].title, "File not found");
    EXPECT_EQ(dialogs.calls[0].text,
              "Cannot locate your LibreOffice Calc application.\nPlease specify its location ...");
    EXPECT_EQ(dialogs.calls[1].fileRequest.title, "Find");
    EXPECT_FALSE(dialogs.calls[1].fileRequest.mayCreate);
    // After the cancelled question nothing is launched, and the opening ends with the same -6 as a
    // program that does not start.
    EXPECT_EQ(sheet.count(Kind::Launch), 0);
    // Where the office is not installed, the event log names the place looked at and the
    // package that brings it.
    EXPECT_EQ(eventLines("not found at " + missing + ": install the package libreoffice-calc)"), 1)
        << view.eventLogBox;

    dialogs.answerFile("/bin/sh");
    EXPECT_EQ(open("a.xls"), 0);
    EXPECT_EQ(sheet.count(Kind::Launch), 1);
    EXPECT_EQ(transcript().front(), "Launch /bin/sh");
    // The chosen path is stored in the settings and not only used for this start.
    EXPECT_EQ(fixedText(app.station().settings.record.SheetProgramPath,
                        sizeof app.station().settings.record.SheetProgramPath),
              "/bin/sh");
}

TEST_F(SpreadsheetLogTest, closingRetriesEachStepAndReportsWhatFailed) {
    placeInstrument(0, 17, 1, "ONE");
    ASSERT_EQ(open("c.xls"), 0);
    sheet.clearCalls();
    writer().CloseSpreadsheetLog();
    // The workbook is saved and its conversation ended before the program is told to close it; the
    // conversation with the program ends last, because Close and Quit still need it. Without
    // failures each step is done once.
    EXPECT_EQ(transcript(), (std::vector<std::string>{"Save", "Disconnect", "Close saving", "Quit",
                                                      "Disconnect"}));

    ASSERT_EQ(open("c.xls"), 0);
    sheet.clearCalls();
    view.eventLogBox.clear();
    // A count of -1 makes the command fail every time, a positive count only that often.
    sheet.failCommands(Kind::Save, -1);
    // Five failures use up all attempts of the first disconnect, so the second one, after Quit,
    // succeeds again.
    sheet.failDisconnects(5);
    // Four failures let the fifth and last attempt succeed, so no error for this step may appear
    // in the log.
    sheet.failCommands(Kind::CloseWorkbook, 4);
    sheet.failCommands(Kind::Quit, -1);
    const auto before = clock.totalDelayed();
    writer().CloseSpreadsheetLog();
    const std::vector<std::string> commands = sheet.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Save"), 5);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Close saving"), 5);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Quit"), 8);
    // A wait follows each failed attempt, the last one included: 0.5 s for Save, 0.5 s for the
    // disconnect, 0.4 s for Close and 1.6 s for Quit, 3.0 s together.
    EXPECT_EQ(clock.totalDelayed() - before,
              seconds(0.1) * 5 + seconds(0.1) * 5 + seconds(0.1) * 4 + seconds(0.2) * 8);
    EXPECT_EQ(eventLines("DDE Error -1 during last save\n"), 1);
    EXPECT_EQ(eventLines("DisconnectFromDDEServer Error -1 \n"), 1);
    EXPECT_EQ(eventLines("during CLOSE cmd"), 0);
    // A Quit that fails all eight times is not reported, unlike the save and the disconnect.
    EXPECT_EQ(view.eventLogBox.find("QUIT"), std::string::npos);
}

// Runs through the application: one simulated Instrument, a 1.0 s interval.
class SpreadsheetRunTest : public SpreadsheetLogTest {
  protected:
    void SetUp() override {
        SpreadsheetLogTest::SetUp();
        // The Instrument has to be attached before the first tick, because that tick starts the
        // scan that finds it.
        attach(1, "type=17,channels=2,serial=RUN,temp=42.5,period=0.2");
        // Marks the language question as answered; otherwise switching to the spreadsheet format
        // below would bring up a dialog.
        app.station().settings.record.LanguageConfirmed = 1;
        app.Timer100msTick();  // the start-up scan, then Acquisition
        app.waitForScan();
        ASSERT_EQ(app.operatingMode(), OperatingMode::Acquisition);
        app.station().settings.setLogTargetPath(path("run.tem"));
        // Switching the format also changes the target's extension, so the runs write to run.xls
        // although run.tem was set.
        dataLog.EnDisDDE(SheetSwitch::Spreadsheet, true);
        // An interval of 1.0 s is ten ticks, from which the tests derive how many records a run
        // gives.
        dataLog.set_acqui_speed(1.0);
    }
    // StartLogging only files the request; the tick after it opens the workbook. Passing true asks
    // for the stop in the same way.
    void start() {
        dataLog.StartLogging(false);
        app.Timer100msTick();
    }
    // The Instrument streams before each tick, so a record that falls due on that tick finds fresh
    // readings. Ten rounds are one second.
    void run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            stream(1);
            app.Timer100msTick();
        }
    }
};

TEST_F(SpreadsheetRunTest, runWritesARowPerIntervalAndStopClosesTheWorkbook) {
    start();
    ASSERT_EQ(dataLog.state(), LogState::Running);
    EXPECT_EQ(sheet.commands().front(), "Create " + path("run.xls") + " (xls)");
    // 35 ticks are 3.5 s and give three records in rows 6, 7 and 8, which leaves 9 as the next
    // row.
    run(35);
    EXPECT_EQ(dataLog.recordsLogged(), 3.0);
    EXPECT_EQ(app.station().settings.record.SheetNextRow, 9);
    EXPECT_EQ(text(8, 4), "42.50");
    EXPECT_EQ(text(1, 3), "9");
    sheet.clearCalls();
    dataLog.StartLogging(true);
    app.Timer100msTick();
    EXPECT_EQ(dataLog.state(), LogState::Idle);
    EXPECT_EQ(sheet.commands(), (std::vector<std::string>{"Save", "Close saving", "Quit"}));
    EXPECT_EQ(sheet.openConversations(), 0);
    EXPECT_EQ(eventLines("=> Logging stopped\n"), 1);
}

TEST_F(SpreadsheetRunTest, theProgramGoingAwayStopsTheRunWithoutACommand) {
    // The second pass uses the same application, so it also shows that a run can be started again
    // after the program went away.
    for (const char* topic : {"system", "workbook"}) {
        SCOPED_TRACE(topic);
        start();
        run(12);
        ASSERT_EQ(dataLog.state(), LogState::Running);
        sheet.clearCalls();
        view.eventLogBox.clear();
        sheet.dropConversation(topic == std::string("system")
                                   ? sheet.programConversation()
                                   : sheet.workbookConversation(path("run.xls")));
        // The lost conversation changes the state at once. The next tick then ends the run.
        EXPECT_EQ(dataLog.state(), LogState::Abort);
        run(1);
        EXPECT_EQ(dataLog.state(), LogState::Idle);
        EXPECT_EQ(eventLines("=> Logging stopped\n"), 1);
        // There is no one left to answer, so neither a save nor a Quit may be sent.
        EXPECT_TRUE(sheet.commands().empty());
        EXPECT_EQ(sheet.openConversations(), 0);
        // 15 ticks are longer than the interval; a run that was still alive would have written a
        // row in that time.
        run(15);
        EXPECT_EQ(sheet.count(Kind::WriteCells), 0);
    }
}

TEST_F(SpreadsheetRunTest, theProgramsOwnShutdownWhileClosingIsNoDisconnect) {
    start();
    run(12);
    // The number is read while the conversation is open, since closing the log ends it.
    const int system = sheet.programConversation();
    // The conversation breaks off in the middle of the Quit command, as happens when a program
    // obeys and shuts down. This must not count as a lost connection.
    sheet.setCommandHook([&](Kind kind) {
        if (kind == Kind::Quit) sheet.dropConversation(system);
    });
    dataLog.StartLogging(true);
    app.Timer100msTick();
    EXPECT_EQ(dataLog.state(), LogState::Idle);
    // The hook must be gone before the next start: it holds references to local variables and
    // would act on a later Quit as well.
    sheet.setCommandHook(nullptr);
    start();
    run(12);
    // The new run reaching Running shows that the earlier shutdown left no abort behind.
    EXPECT_EQ(dataLog.state(), LogState::Running);
}

TEST_F(SpreadsheetRunTest, aFullWorkbookContinuesInTheNextOne) {
    writer().setRolloverRows(8);
    dataDir.write("run_001.xls", "taken");  // a name that holds a file is passed over
    start();
    view.eventLogBox.clear();
    // 45 ticks give four records. Three fill rows 6 to 8 of the first workbook; the next row would
    // be 9, beyond the limit of 8, so the fourth becomes row 6 of the new one.
    run(45);
    EXPECT_EQ(dataLog.state(), LogState::Running);
    EXPECT_EQ(writer().currentPath(), path("run_002.xls"));
    // Number 1 was passed over because its file exists, and the counter moves on with it.
    EXPECT_EQ(app.station().settings.record.SheetLogSequence, 2);
    EXPECT_EQ(eventLines("Logging continues in " + path("run_002.xls")), 1);
    const std::vector<std::string> commands = sheet.commands();
    const auto quit = std::find(commands.begin(), commands.end(), "Quit");
    ASSERT_NE(quit, commands.end());
    // The first workbook is closed and its program ended before the next one is created.
    EXPECT_EQ(*std::next(quit), "Create " + path("run_002.xls") + " (xls)");
    EXPECT_EQ(dataDir.read("run_001.xls"), "taken");
    // The continuation starts with its own header, and every record went somewhere.
    EXPECT_EQ(dataLog.recordsLogged(), 4.0);
    EXPECT_EQ(app.station().settings.record.SheetNextRow, 6 + 1);
}

TEST_F(SpreadsheetRunTest, aContinuationThatCannotBeOpenedEndsTheRun) {
    writer().setRolloverRows(7);
    start();
    // Queued after the start, so the first workbook opened normally and the failure meets the
    // continuation.
    sheet.queueLaunchResult(kLaunchFailed);
    view.eventLogBox.clear();
    // The second record fills row 7, the last one allowed here, so 25 ticks are enough to reach
    // the rollover.
    run(25);
    EXPECT_EQ(eventLines("Error -6 creating new logging file " + path("run_001.xls")), 1);
    EXPECT_EQ(eventLines("=> Logging to file cancelled\n"), 1);
    EXPECT_EQ(eventLines("=> Logging stopped\n"), 1);
    EXPECT_EQ(dataLog.state(), LogState::Idle);
}

TEST_F(SpreadsheetRunTest, aSaveThatFailsEndsTheRunAndClosesTheWorkbook) {
    start();
    run(12);
    view.eventLogBox.clear();
    // One failed save during the run is enough to end it; there is no retry as there is when
    // closing. The count of 1 lets the save made while closing succeed.
    sheet.failCommands(Kind::Save, 1);
    run(10);
    EXPECT_EQ(eventLines("Error saving workbook " + path("run.xls")), 1);
    EXPECT_EQ(eventLines("=> Logging to file cancelled\n"), 1);
    EXPECT_EQ(eventLines("=> Logging stopped\n"), 1);
    EXPECT_EQ(dataLog.state(), LogState::Idle);
    EXPECT_FALSE(sheet.programRunning());
}

TEST_F(SpreadsheetRunTest, quitDuringARunClosesTheWorkbook) {
    start();
    run(12);
    sheet.clearCalls();
    // Quitting sends the same three commands as a normal stop, so no rows are lost and no program
    // is left behind.
    EXPECT_TRUE(app.QuitApplication(false));
    EXPECT_EQ(sheet.commands(), (std::vector<std::string>{"Save", "Close saving", "Quit"}));
}

// A target that takes a few ticks to open, as a spreadsheet program does.
class SlowOpeningWriter final : public DataLogWriter {
  public:
    void setTargetPath(std::string) override {}
    // Resetting the count lets one writer go through several starts with the same delay each time.
    int open() override {
        polls = 0;
        return kOpenInProgress;
    }
    // The first poll still reports the opening as in progress; the second delivers the result.
    int pollOpen() override { return ++polls < 2 ? kOpenInProgress : result; }
    int writeRecord(const TimeRecord&, const ReadingsRecord&) override { return 0; }
    int endOfTick() override { return 0; }
    void close() override { ++closes; }
    int polls = 0;
    int result = 0;
    int closes = 0;
};

TEST_F(SpreadsheetRunTest, anOpeningInTheBackgroundKeepsTheStartPendingUnderTheBusyCursor) {
    SlowOpeningWriter slow;
    // The slow writer takes the spreadsheet's place, while the text log stays the application's
    // own.
    dataLog.setDataLogWriters(&dataLog.textLog(), &slow);
    for (int result : {0, -6}) {
        SCOPED_TRACE(result);
        slow.result = result;
        dataLog.StartLogging(false);
        // This tick calls open(), the next one makes the first poll, and the one after that gets
        // the result.
        app.Timer100msTick();
        EXPECT_EQ(dataLog.state(), LogState::StartRequested);
        EXPECT_TRUE(cursor.busy());
        app.Timer100msTick();
        EXPECT_EQ(dataLog.state(), LogState::StartRequested);
        app.Timer100msTick();  // the second poll answers
        EXPECT_FALSE(cursor.busy());
        // A failed opening leads to Abort and needs no stop request; the tick below brings both
        // cases to Idle.
        EXPECT_EQ(dataLog.state(), result == 0 ? LogState::Running : LogState::Abort);
        if (result == 0) {
            dataLog.StartLogging(true);
        }
        app.Timer100msTick();
        EXPECT_EQ(dataLog.state(), LogState::Idle);
    }
    // Leaving Acquisition while it opens closes what the opening brings.
    const int closes = slow.closes;
    dataLog.StartLogging(false);
    app.Timer100msTick();
    ASSERT_TRUE(cursor.busy());
    EXPECT_EQ(app.SetOperatingMode(OperatingMode::Configuration, 0), 0);
    // The writer is closed although its opening was not yet reported as finished, so whatever the
    // opening produced is not left open.
    EXPECT_EQ(slow.closes, closes + 1);
    EXPECT_FALSE(cursor.busy());
    EXPECT_EQ(dataLog.state(), LogState::Idle);
}

TEST_F(SpreadsheetRunTest, theLogSetupIsDimmedAndUnchangeableFromTheAcceptedStartOn) {
    SlowOpeningWriter slow;
    dataLog.setDataLogWriters(&dataLog.textLog(), &slow);
    // Taken before the start, to be compared after the attempted changes.
    const std::string target = app.station().settings.LogTargetPath;
    const float interval = app.station().settings.record.LogInterval;
    for (int result : {0, -6}) {
        SCOPED_TRACE(result);
        slow.result = result;
        dataLog.StartLogging(false);
        EXPECT_FALSE(view.loggingSetupEnabled) << "dimmed as the start is accepted";
        app.Timer100msTick();
        ASSERT_EQ(dataLog.state(), LogState::StartRequested);
        // What a press on a dimmed control would do, while the workbook opens.
        dataLog.EnDisDDE(SheetSwitch::Spreadsheet, false);
        dataLog.EnDisDDE(SheetSwitch::Format, true);
        dataLog.set_acqui_speed(3.0);
        // An answer is ready, so if the file selection did open, the target would change to
        // other.tem and the check below would catch it.
        dialogs.answerFile(path("other.tem"));
        dataLog.selectlogfile();
        EXPECT_EQ(app.station().settings.record.LogFormat, LogFormat::Xls);
        EXPECT_EQ(view.spreadsheetFormat, LogFormat::Xls) << "the switches show what stays";
        EXPECT_EQ(app.station().settings.LogTargetPath, target);
        EXPECT_EQ(app.station().settings.record.LogInterval, interval);
        EXPECT_EQ(view.logInterval, interval);
        app.Timer100msTick();
        app.Timer100msTick();  // the opening ends
        // A failed opening ends in Abort with the tick before, and this tick brings the run to
        // Idle. A successful run simply goes on.
        app.Timer100msTick();  // a failed one ends the start
        EXPECT_EQ(dataLog.state(), result == 0 ? LogState::Running : LogState::Idle);
        // Once the opening ends, the controls come back only if it failed; during a run they stay
        // dimmed until the stop.
        EXPECT_EQ(view.loggingSetupEnabled, result != 0);
        EXPECT_FALSE(dataLog.textLog().isOpen()) << "the text log is never started";
        if (result == 0) {
            dataLog.StartLogging(true);
            app.Timer100msTick();
            EXPECT_TRUE(view.loggingSetupEnabled);
        }
    }
    EXPECT_EQ(eventLines("Error writing logging file"), 0);
    // Leaving Acquisition while the workbook opens gives the controls back too.
    dataLog.StartLogging(false);
    app.Timer100msTick();
    EXPECT_EQ(app.SetOperatingMode(OperatingMode::Configuration, 0), 0);
    EXPECT_TRUE(view.loggingSetupEnabled);
    // Once the run is over the switches work again.
    dataLog.EnDisDDE(SheetSwitch::Spreadsheet, false);
    EXPECT_EQ(app.station().settings.record.LogFormat, LogFormat::Text);
}

// The writer on its worker thread: the user-interface thread never waits for a save.
TEST(SpreadsheetWorkerTest, rowsArrivingDuringASaveAreWrittenAndCoveredByTheNextSave) {
    // The locals are declared before the writer that uses them. C++ destroys them in reverse
    // order, so the client, the job list and the mutex outlive the writer and its thread.
    test::TempDir dir;
    ScriptedDialogs dialogs;
    test::FakeMainView view;
    VirtualClock clock;
    Settings settings(dialogs, [&] { return std::optional<std::string>(dir.folder()); });
    settings.LoadSettings();
    setFixedText(settings.record.SheetProgramPath, sizeof settings.record.SheetProgramPath,
                 "/bin/sh");
    EventLog log(clock, view, settings.DataFolder);
    // The station is set up by hand with one Instrument and one channel, which gives rows of four
    // cells: date, time, seconds and one reading.
    InstrumentRecords records{};
    ResetDeviceRecords(records, 0);
    ResetDevFile(records, 0);
    records.eeprom[0].TypeCode = 17;
    records.eeprom[0].ChannelCount = 1;
    records.table.InstrumentCount = 1;
    std::atomic<double> start{0.0};
    ScriptedSpreadsheetClient client;
    std::vector<std::function<void()>> uiJobs;
    std::mutex uiMutex;
    SpreadsheetLogWriter writer(client, records, settings, log, dialogs, clock, start,
                                SheetWorker::Mode::Thread, [&](std::function<void()> job) {
                                    // The callback may run on the worker thread, hence the lock.
                                    // The jobs are only collected and not run, as this test has no
                                    // user-interface loop.
                                    std::lock_guard lock(uiMutex);
                                    uiJobs.push_back(std::move(job));
                                });
    writer.setTargetPath((dir.path() / "w.xls").string());
    int r = writer.OpenSpreadsheetLog();
    // The opening runs on the worker, so its result has to be polled. The loop is bounded, so a
    // worker that hangs fails the test at the assertion below.
    for (int i = 0; i < 1000 && r == kOpenInProgress; ++i) {
        writer.waitIdle(std::chrono::milliseconds(100));
        r = writer.pollOpen();
    }
    ASSERT_EQ(r, 0);

    // The next save blocks until the test lets it go.
    std::promise<void> saving;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    client.setCommandHook([&](Kind kind) {
        if (kind != Kind::Save || !first) return;
        // Cleared before the wait so that later saves pass through. A second set_value on the same
        // promise would throw.
        first = false;
        saving.set_value();
        released.wait();
    });
    client.clearCalls();
    const TimeRecord t{1, 2, 2026, 3, 4, 5, 0.0};
    writer.WriteSpreadsheetRow(t, readings({{0, 1.0f}}));
    // Without this wait the rows below could be queued before the first save began, and the order
    // of calls would depend on timing.
    saving.get_future().wait();
    // The save runs; two more rows are queued without waiting for it.
    writer.WriteSpreadsheetRow(t, readings({{0, 2.0f}}));
    writer.WriteSpreadsheetRow(t, readings({{0, 3.0f}}));
    // The only command so far is the save that is being held. Both calls returned all the same, so
    // queuing a row does not wait for the program.
    EXPECT_EQ(client.commands().size(), 1u);
    release.set_value();
    ASSERT_TRUE(writer.waitIdle(std::chrono::milliseconds(10000)));
    // Row 6 and its save; rows 7 and 8 written after it; one save covers both.
    EXPECT_EQ(client.transcript(),
              (std::vector<std::string>{"Write 6,1..6,4", "Write 1,3", "Save", "Write 7,1..7,4",
                                        "Write 1,3", "Write 8,1..8,4", "Write 1,3", "Save"}));
    EXPECT_EQ(client.cell({8, 4})->text, "3.00");
    writer.CloseSpreadsheetLog();
    // Closing is done by the worker too, so the check for the ended program has to wait for it.
    ASSERT_TRUE(writer.waitIdle(std::chrono::milliseconds(10000)));
    EXPECT_FALSE(client.programRunning());
}

// --- The switches --------------------------------------------------------------------

class SheetSwitchTest : public test::AppFixture {
  protected:
    void SetUp() override { app.InitApplication(); }

    // A short text-log run on a simulated Instrument, stopped: the count of records it
    // leaves stays on the panel until the target or the format changes.
    void logAFewRecords() {
        // A test may call this repeatedly. The Instrument is attached and scanned only the first
        // time, after which the application stays in Acquisition.
        if (app.operatingMode() != OperatingMode::Acquisition) {
            attach(1, "type=17,channels=2,serial=SW,temp=20.5,period=0.2");
            app.Timer100msTick();  // the start-up scan, then Acquisition
            app.waitForScan();
            ASSERT_EQ(app.operatingMode(), OperatingMode::Acquisition);
        }
        app.station().settings.setLogTargetPath(path("count.tem"));
        const double before = dataLog.recordsLogged();
        dataLog.StartLogging(false);
        // Stops at the first new record. The limit of 100 ticks, ten seconds, keeps a run that
        // logs nothing from looping forever; the last assertion then reports it.
        for (int i = 0; i < 100 && dataLog.recordsLogged() == before; ++i) {
            stream(1);
            app.Timer100msTick();
        }
        dataLog.StartLogging(true);
        app.Timer100msTick();
        ASSERT_EQ(dataLog.state(), LogState::Idle);
        ASSERT_GT(dataLog.recordsLogged(), before);
    }
};

TEST_F(SheetSwitchTest, theTargetFollowsTheFormatAndShortPathsGetNoExtension) {
    app.station().settings.record.LanguageConfirmed = 1;
    struct Step {
        SheetSwitch control;
        bool on;
        const char* path;
        LogFormat format;
    };
    // The steps build on one another. Switching the spreadsheet off and on again returns to xlsx,
    // because the second step chose it, and only the last step takes that back.
    const Step steps[] = {
        {SheetSwitch::Spreadsheet, true, "/logs/plant.xls", LogFormat::Xls},
        {SheetSwitch::Format, true, "/logs/plant.xlsx", LogFormat::Xlsx},
        {SheetSwitch::Spreadsheet, false, "/logs/plant.tem", LogFormat::Text},
        // The preference stays.
        {SheetSwitch::Spreadsheet, true, "/logs/plant.xlsx", LogFormat::Xlsx},
        {SheetSwitch::Format, false, "/logs/plant.xls", LogFormat::Xls},
    };
    app.station().settings.setLogTargetPath("/logs/plant.tem");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.path);
        dataLog.EnDisDDE(s.control, s.on);
        EXPECT_EQ(app.station().settings.LogTargetPath, s.path);
        EXPECT_EQ(app.station().settings.record.LogFormat, s.format);
        EXPECT_EQ(view.spreadsheetFormat, s.format);
        EXPECT_EQ(view.logTargetDisplay, s.path);
    }
    // The spreadsheet target and the text target are remembered separately, each with the path it
    // had last.
    EXPECT_EQ(fixedText(app.station().settings.record.SheetLogPath, 260), "/logs/plant.xls");
    EXPECT_EQ(fixedText(app.station().settings.record.TextLogPath, 260), "/logs/plant.tem");

    for (const char* shortPath : {"a.tem", "abcd", "x"}) {
        SCOPED_TRACE(shortPath);
        app.station().settings.setLogTargetPath(shortPath);
        dataLog.EnDisDDE(SheetSwitch::Format, true);
        // A path of five characters loses its four-character extension and gets no new one, so
        // "a.tem" becomes "a". Paths of four characters or fewer stay as they are.
        EXPECT_EQ(app.station().settings.LogTargetPath,
                  std::string(shortPath) == "a.tem" ? "a" : shortPath);
    }
}

TEST_F(SheetSwitchTest, choosingAFormatResetsTheCountersAndRaisesAShortInterval) {
    app.station().settings.record.LanguageConfirmed = 1;
    // An interval of 0.4 s is below what the spreadsheet format takes and is raised to 1.0 s; 5.0
    // s stays.
    for (auto [interval, expected] : {std::pair{0.4f, 1.0f}, std::pair{5.0f, 5.0f}}) {
        // The second pass begins in text format again. Otherwise the helper would log to a
        // spreadsheet and the switch below would change nothing.
        app.station().settings.record.LogFormat = LogFormat::Text;
        // A fatal assertion inside a helper only leaves the helper, so the caller has to check for
        // it to end the test.
        ASSERT_NO_FATAL_FAILURE(logAFewRecords());
        dataLog.set_acqui_speed(interval);
        // Values other than zero, so that the reset by the switch can be seen.
        app.station().settings.record.SheetLogSequence = 3;
        app.station().settings.record.SheetNextRow = 500;
        dataLog.EnDisDDE(SheetSwitch::Spreadsheet, true);
        EXPECT_EQ(app.station().settings.record.LogInterval, expected);
        EXPECT_EQ(view.logInterval, expected);
        EXPECT_EQ(dataLog.ticksPerRecord(), ticksForPeriod(expected));
        EXPECT_EQ(app.station().settings.record.SheetLogSequence, 0);
        EXPECT_EQ(app.station().settings.record.SheetNextRow, 0);
        EXPECT_EQ(view.recordsLogged, 0.0);
    }
}

TEST_F(SheetSwitchTest, theLanguageQuestionSetsTheLettersUntilAnswered) {
    app.station().settings.setLogTargetPath("/logs/plant.tem");
    // Answers are button numbers counted from 1: 3 is Cancel, and the 2 further down is Francais.
    dialogs.answerNext(3);  // Cancel: nothing changes, the question comes again
    dataLog.EnDisDDE(SheetSwitch::Spreadsheet, true);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "Excel language");
    EXPECT_EQ(dialogs.calls[0].text, "Please confirm the language setting of your Excel program");
    EXPECT_EQ(dialogs.calls[0].buttons,
              (std::vector<std::string>{"English", "Francais", "Cancel"}));
    EXPECT_EQ(app.station().settings.record.LanguageConfirmed, 0);
    // The switch itself still acts.
    EXPECT_EQ(app.station().settings.record.LogFormat, LogFormat::Xls);

    dialogs.answerNext(2);
    dataLog.EnDisDDE(SheetSwitch::Format, true);
    // The French answer sets L for the row and C for the column, a pair the spreadsheet writer
    // accepts.
    EXPECT_EQ(app.station().settings.record.RowLetter, 'L');
    EXPECT_EQ(app.station().settings.record.ColumnLetter, 'C');
    EXPECT_EQ(app.station().settings.record.LanguageConfirmed, 1);

    dataLog.EnDisDDE(SheetSwitch::Format, false);
    // No answer is queued for the last switch; the unchanged count of calls proves that none was
    // needed.
    EXPECT_EQ(dialogs.calls.size(), 2u);  // answered: not asked again
}

}  // namespace
}  // namespace tvx
