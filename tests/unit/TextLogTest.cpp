// The text data log: header and lines byte for byte, existing files, rollover, failures,
// and runs started and stopped through the application.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "AppFixture.h"
#include "SmallTmpfs.h"

namespace tvx {
namespace {

using test::readings;
using test::SimulatedPort;

// Takes the calendar fields day first, then a stamp in seconds. The seconds column comes from the
// stamp and not from the clock fields: a stamp of 0.0 at 03:04:05 is expected to print as 0.0.
TimeRecord at(int day, int month, int year, int h, int m, int s, double stamp) {
    return TimeRecord{day, month, year, h, m, s, stamp};
}

// InitApplication runs before the test body, so instruments are placed in an application that is
// already set up.
class TextLogTest : public test::AppFixture {
  protected:
    void SetUp() override { app.InitApplication(); }

    // Hands out the writer that dataLog itself uses for runs, so a test can drive it directly or
    // look into it while a run is going.
    TextLogWriter& log() { return dataLog.textLog(); }
};

// The three tabs after each label skip the date, time and seconds columns, so the first channel's
// cells stand above its values. The header is five lines, a number the quit test relies on.
const char* kExampleHeader =
    "Harrowell Corporation\r\n"
    "Instrument(serial):\t\t\t1(A1234)\t1(A1234)\t2(B5678)\r\n"
    "Channel name:\t\t\t1:Winding A\t2:Winding B\t3:Top oil\r\n"
    "Channel # :\t\t\t1\t2\t7\r\n"
    "dd/mm/yyyy\thh:mm:ss\r\n";

TEST_F(TextLogTest, workedExampleByteForByte) {
    workedExampleInstruments();
    // The seconds column counts from the run's first record.
    const std::atomic<double> logStartTime{1000.5};
    // A local writer hides the fixture's log() here, because the test has to choose the start time
    // that the seconds are counted from.
    TextLogWriter log(app.station().records, app.station().settings, app.station().eventLog,
                      dialogs, logStartTime, clock);
    log.setTargetPath(path("plant.tem"));
    ASSERT_EQ(log.OpenTextLog(), 0);
    // The keys are global channel indexes with 16 places per Instrument, counted from 0: index 18
    // is 18 - 16 = 2, the third channel of Instrument 2, which the header shows as "3:Top oil".
    log.WriteTextLogLine(at(25, 3, 2015, 14, 2, 7, 1000.5),
                         readings({{0, 61.25f}, {1, 60.80f}, {18, 45.03f}}));
    // The stamp 1005.5 less the start time 1000.5 gives the 5.0 expected in the second line.
    log.WriteTextLogLine(at(25, 3, 2015, 14, 2, 12, 1005.5),
                         readings({{0, 61.31f}, {1, 60.79f}, {18, 45.10f}}));
    log.CloseTextLog();
    EXPECT_EQ(dataDir.read("plant.tem"), std::string(kExampleHeader) +
                                             "25/03/2015\t14:02:07\t0.0\t61.25\t60.80\t45.03\r\n"
                                             "25/03/2015\t14:02:12\t5.0\t61.31\t60.79\t45.10\r\n");
    // The two data lines count; the five header lines do not.
    EXPECT_EQ(log.lineCount(), 2);
}

TEST_F(TextLogTest, disabledChannelsAreNeitherInTheHeaderNorInTheLines) {
    placeInstrument(0, 17, 2, "ONE");
    // The first index is the channel and the second the Instrument, so this disables channel 2 of
    // Instrument 1. Its reading of 99.0 must then appear nowhere in the file.
    app.station().records.channels[1][0].Enable = 0;  // LogEnable stays 1
    log().setTargetPath(path("one.tem"));
    ASSERT_EQ(log().OpenTextLog(), 0);
    log().WriteTextLogLine(at(1, 2, 2026, 3, 4, 5, 0.0), readings({{0, 1.5f}, {1, 99.0f}}));
    log().CloseTextLog();
    EXPECT_EQ(
        dataDir.read("one.tem"),
        "Harrowell Corporation\r\nInstrument(serial):\t\t\t1(ONE)\r\nChannel name:\t\t\t1:\r\n"
        "Channel # :\t\t\t1\r\ndd/mm/yyyy\thh:mm:ss\r\n01/02/2026\t03:04:05\t0.0\t1.50\r\n");
}

TEST_F(TextLogTest, noSelectedChannelWritesTheNoteAndRefuses) {
    placeInstrument(0, 17, 1, "NONE");
    // Here the Instrument comes first and the channel second, the reverse of the order in
    // channels[][].
    app.station().records.devFile[0].LogEnable[0] = 0;
    log().setTargetPath(path("none.tem"));
    // A refused start still leaves a file behind, with the first header lines and the note, but
    // the writer must not stay open on it.
    EXPECT_EQ(log().OpenTextLog(), -5);
    EXPECT_FALSE(log().isOpen());
    EXPECT_EQ(dataDir.read("none.tem"),
              "Harrowell Corporation\r\nInstrument(serial):\t\t\r\n"
              "No channel selected for logging.  Logging to file aborted.\r\n");
}

TEST_F(TextLogTest, existingFilesAreCheckedBeforeAnythingIsWritten) {
    placeInstrument(0, 17, 1, "EX");
    struct Case {
        const char* content;
        int expected;
    };
    // The start of the existing file decides. An empty file is accepted like a new one, a lone "H"
    // is refused although "Ha" passes, and case matters, since "ha" is refused.
    const Case cases[] = {
        {"Ha whatever\nsecond\n", 0}, {"Ke\n", 0}, {"Oops\n", 0}, {"", 0}, {"H", -3},
        {"Date\tTime\n", -3},         {"ha\n", -3}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string name = "existing" + std::to_string(n++) + ".tem";
        dataDir.write(name, c.content);
        log().setTargetPath(path(name));
        // Emptied before the open, so that the count of one popup below belongs to this case
        // alone.
        dialogs.calls.clear();
        EXPECT_EQ(log().OpenTextLog(), c.expected);
        log().CloseTextLog();
        const std::string after = dataDir.read(name);
        if (c.expected == 0) {
            // rfind with position 0 can match only at the start of the file, which makes it a test
            // for "begins with".
            EXPECT_EQ(after.rfind(c.content, 0), 0u) << "appended after the last line";
            // The search starts behind the old content, so text that was already there cannot pass
            // for the new header.
            EXPECT_NE(after.find("Harrowell Corporation\r\n", std::strlen(c.content)),
                      std::string::npos);
        } else {
            EXPECT_EQ(after, c.content) << "left untouched";
            ASSERT_EQ(dialogs.calls.size(), 1u);
            EXPECT_EQ(dialogs.calls[0].title, "Error");
        }
    }
}

// Starts Acquisition on one simulated Instrument with a 0.2 s interval.
class TextLogRunTest : public TextLogTest {
  protected:
    void SetUp() override {
        TextLogTest::SetUp();
        attach(1, "type=17,channels=2,serial=RUN,temp=42.5,period=0.2");
        // With a tick of 100 ms, an interval of 0.2 s means one record for about two ticks; the
        // record counts expected in the tests below follow from this.
        dataLog.set_acqui_speed(0.2);
        // The order matters: this tick begins the scan, and a run can be started only after
        // waitForScan() has returned and the mode has become Acquisition.
        app.Timer100msTick();  // the start-up scan, then Acquisition
        app.waitForScan();
        ASSERT_EQ(app.operatingMode(), OperatingMode::Acquisition) << view.eventLogBox;
    }
    // StartLogging(false) merely leaves a request; the tick after it opens the file and moves the
    // state on to Running or, if the target cannot be used, to Abort.
    void start(const std::string& name) {
        app.station().settings.setLogTargetPath(path(name));
        dataLog.StartLogging(false);
        app.Timer100msTick();
    }
    // Feeds one portion of simulated data before each tick, so that the tick has fresh readings to
    // log. Ten ticks stand for one second of a run.
    void run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            stream(1);
            app.Timer100msTick();
        }
    }
};

TEST_F(TextLogRunTest, targetsShorterThanTwoCharactersAreRefused) {
    app.station().settings.setLogTargetPath("x");
    dataLog.StartLogging(false);
    EXPECT_EQ(dialogs.calls.back().title, "Cannot Start");
    EXPECT_EQ(dialogs.calls.back().text, "No target file selected yet.");
    EXPECT_EQ(dataLog.state(), LogState::Idle);
    // Two characters are enough at this point, since the request does not open the target; that is
    // left to the next tick.
    app.station().settings.setLogTargetPath("xy");
    dataLog.StartLogging(false);
    EXPECT_EQ(dataLog.state(), LogState::StartRequested);
}

TEST_F(TextLogRunTest, runWritesOneLinePerIntervalAndASecondRunStartsAtZero) {
    start("run.tem");
    EXPECT_EQ(dataLog.state(), LogState::Running);
    EXPECT_EQ(eventLines("=> Logging started\n"), 1);
    run(20);
    // The argument true asks for the stop, which also takes effect in the next tick. Checking the
    // state before that tick would be too early.
    dataLog.StartLogging(true);
    app.Timer100msTick();
    EXPECT_EQ(dataLog.state(), LogState::Idle);
    EXPECT_EQ(eventLines("=> Logging stopped\n"), 1);
    EXPECT_TRUE(view.acquisitionOn);
    EXPECT_TRUE(view.loggingSetupEnabled);
    const double first = dataLog.recordsLogged();
    // 20 ticks of 0.1 s make 2 s, and 2 / 0.2 = 10 records; one more or less is allowed for where
    // the run's ends fall between ticks.
    EXPECT_GE(first, 9.0);
    EXPECT_LE(first, 11.0);

    start("run.tem");
    run(4);
    dataLog.StartLogging(true);
    app.Timer100msTick();
    const std::string file = dataDir.read("run.tem");
    // Starting at offset 10 passes over the header at offset 0 and finds the one that the second
    // run appended.
    const auto second = file.find("Harrowell Corporation", 10);
    ASSERT_NE(second, std::string::npos);
    // The second run counts its seconds from its own first record, although it shares the file
    // with the first.
    EXPECT_NE(file.find("\t0.0\t", second), std::string::npos);
    EXPECT_NE(file.find("\t0.2\t42.50\t42.50\r\n"), std::string::npos);
    // Every data line has the date, time, seconds and two values.
    int dataLines = 0;
    for (std::size_t at = 0; (at = file.find("\r\n", at)) != std::string::npos; at += 2) {
        // Steps back from the line end to the newline before it. On the first line rfind returns
        // npos, and npos + 1 wraps to 0, the start of the file.
        const std::size_t start = file.rfind('\n', at - 1) + 1;
        const std::string line = file.substr(start, at - start);
        // The digit is needed as well as the slash: the header line "dd/mm/yyyy" also has a slash
        // in third place but starts with a letter.
        if (line.size() > 2 && line[2] == '/' &&
            std::isdigit(static_cast<unsigned char>(line[0]))) {
            ++dataLines;
            EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;
        }
    }
    // The file holds the lines of both runs, so the counter has to carry on over the second start
    // and not begin again at 0.
    EXPECT_EQ(dataLines, static_cast<int>(dataLog.recordsLogged()));
}

TEST_F(TextLogRunTest, aFullExistingFileRollsOverAtTheEndOfTheFirstTick) {
    // The header line lets the prepared file pass the check of existing files; without it the
    // start would be refused and no rollover would happen.
    std::string full = "Harrowell Corporation\r\n";
    for (int i = 0; i < kRolloverLines; ++i) full += "01/01/2026\t00:00:00\t0.0\t1.00\r\n";
    dataDir.write("big.tem", full);
    dataDir.write("big_001.tem", full);  // a continuation that is already full is passed over
    start("big.tem");
    run(3);
    EXPECT_EQ(dataLog.state(), LogState::Running);
    EXPECT_EQ(log().currentPath(), path("big_002.tem"));
    EXPECT_EQ(eventLines("Logging continues in " + path("big_002.tem")), 1);
    // Sequence 1 is used up by the full big_001.tem, so the number kept in the settings must be
    // that of the file really in use.
    EXPECT_EQ(app.station().settings.record.TextLogSequence, 2);
    EXPECT_EQ(dataDir.read("big_001.tem"), full);
    EXPECT_EQ(dataDir.read("big_002.tem").rfind("Harrowell Corporation\r\n", 0), 0u);
    // The records of the first tick stayed in the first file; nothing was lost.
    const std::string first = dataDir.read("big.tem");
    EXPECT_GT(first.size(), full.size());
}

TEST_F(TextLogRunTest, anInvalidTargetEndsTheStartWithoutTouchingIt) {
    dataDir.write("notalog.tem", "Date,Value\n");
    start("notalog.tem");
    // Abort lasts until the next tick, which brings the state back to Idle, ready for another
    // start.
    EXPECT_EQ(dataLog.state(), LogState::Abort);
    app.Timer100msTick();
    EXPECT_EQ(dataLog.state(), LogState::Idle);
    EXPECT_EQ(dataDir.read("notalog.tem"), "Date,Value\n");
}

TEST_F(TextLogRunTest, aTargetInAFolderThatDoesNotExistGivesTheOpenErrorPopupAndAborts) {
    const std::string target = path("no-such-folder/run.tem");
    // The writer is called directly first, to pin its return value and its popup, and then the
    // same target goes through the application to show what the run state makes of it.
    log().setTargetPath(target);
    dialogs.calls.clear();
    EXPECT_EQ(log().OpenTextLog(), -2);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "File could not be opened");

    dialogs.calls.clear();
    start("no-such-folder/run.tem");
    EXPECT_EQ(dataLog.state(), LogState::Abort);
    // Pins the number behind the name, so reordering the LogState values breaks this test.
    EXPECT_EQ(static_cast<int>(dataLog.state()), 3);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "File could not be opened");
    app.Timer100msTick();
    EXPECT_EQ(dataLog.state(), LogState::Idle);
    EXPECT_EQ(app.operatingMode(), OperatingMode::Acquisition) << "Acquisition goes on";
    EXPECT_FALSE(std::filesystem::exists(path("no-such-folder"))) << "no folder is made";
}

// The seconds column of every data line in `file`, in file order.
std::vector<double> secondsColumn(const std::string& file) {
    std::vector<double> out;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);) {
        // Header lines and notes are passed over by the same date test as above; the size check
        // comes first so that line[2] exists.
        if (line.size() < 3 || line[2] != '/' || !std::isdigit(static_cast<unsigned char>(line[0])))
            continue;
        std::istringstream cells(line);
        std::string date, time, secs;
        std::getline(cells, date, '\t');
        std::getline(cells, time, '\t');
        std::getline(cells, secs, '\t');
        // The third cell is the seconds: "25/03/2015, 14:02:12, 5.0" with tabs between gives 5.0.
        // std::stod throws if the cell is no number, which fails the test.
        out.push_back(std::stod(secs));
    }
    return out;
}

// True when `seconds` go up one interval at a time from 0: no record missing or repeated.
bool consecutive(const std::vector<double>& seconds, double interval) {
    // Compares with i * interval and not with the neighbour, so a single gap shows: 0.0, 0.2, 0.6
    // fails at index 2, where 0.4 is due. An empty list passes, so a caller that needs records
    // must check for them itself.
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        if (std::abs(seconds[i] - static_cast<double>(i) * interval) > 1e-6) return false;
    }
    return true;
}

TEST_F(TextLogRunTest, aFullDiskHoldsTheRecordsAndWritesThemInOrderOnceThereIsRoom) {
    start("disk.tem");
    run(4);
    const double before = dataLog.recordsLogged();
    ASSERT_GT(before, 0.0);
    // From now on the file can grow by a few bytes only, less than a line: the next write
    // gets part of its line in, then fails as on a full disk.
    const std::string written = dataDir.read("disk.tem");
    // By default this signal ends the process when a file passes the size limit. Ignored, it lets
    // the write fail with "File too large", the reason the event log is checked for.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered; with the hard limit unchanged, the old value can be put
    // back. Ten bytes are no more than the date of a line.
    small.rlim_cur = written.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    run(40);
    const std::string during = dataDir.read("disk.tem");
    // The limit holds for the whole process and for whatever file it writes, so it is lifted
    // before the checks begin.
    setrlimit(RLIMIT_FSIZE, &old);
    // The part of a line that did fit must be taken out again, or the retry would leave a broken
    // line in the middle of the file.
    EXPECT_EQ(during, written) << "the file ends in its last whole record";
    EXPECT_EQ(dataLog.recordsLogged(), before) << "the counter counts what is on disk";
    EXPECT_EQ(dataLog.state(), LogState::Running) << "the run goes on";
    EXPECT_TRUE(log().holding());
    EXPECT_EQ(eventLines("Logging file " + path("disk.tem") + " cannot be written (File too large)"
                         ": records are held until it can be written again"), 1)
        << view.eventLogBox;

    run(25);  // the next retry finds room
    EXPECT_FALSE(log().holding());
    EXPECT_EQ(log().heldRecords(), 0u);
    EXPECT_EQ(eventLines(" records written after "), 1) << view.eventLogBox;
    EXPECT_EQ(eventLines("oldest dropped"), 0);
    dataLog.StartLogging(true);
    app.Timer100msTick();
    const std::vector<double> all = secondsColumn(dataDir.read("disk.tem"));
    EXPECT_TRUE(consecutive(all, 0.2)) << "every record once, in order";
    EXPECT_EQ(static_cast<double>(all.size()), dataLog.recordsLogged());
    // 4 + 40 + 25 ticks are 6.9 s, or about 34 records at 0.2 s. At least 30 proves that the
    // records of the full-disk time are among them.
    EXPECT_GE(all.size(), 30u);
    EXPECT_EQ(eventLines("Logging to file cancelled"), 0);
}

TEST_F(TextLogRunTest, pastTheBoundTheOldestHeldRecordsAreDroppedAndCounted) {
    start("bound.tem");
    run(3);
    // The limit is in bytes and leaves room for five records. The 30 ticks below bring about 15,
    // so the oldest must give way.
    log().setHeldLimit(5 * sizeof(LogRecord));
    std::filesystem::remove_all(dataDir.path());  // the folder is gone
    run(30);
    EXPECT_EQ(log().heldRecords(), 5u);
    EXPECT_EQ(eventLines("MB of records held, the oldest are dropped"), 1) << view.eventLogBox;
    // Only the folder is put back; the writer has to create the file again by itself.
    std::filesystem::create_directories(dataDir.path());
    run(25);
    EXPECT_EQ(log().heldRecords(), 0u);
    const std::vector<double> seconds = secondsColumn(dataDir.read("bound.tem"));
    ASSERT_FALSE(seconds.empty());
    // Five records are far less than a megabyte, hence the 0 in the message.
    EXPECT_EQ(eventLines(" oldest dropped (more than 0 MB held)"), 1) << view.eventLogBox;
}

// A target that vanishes during a run: what the path leads to afterwards gets a header
// and every record that did not reach the file still at the path.
struct VanishCase {
    const char* name;
    // Must match the text that the event log shows in brackets, word for word.
    const char* reason;
    std::function<void(const std::filesystem::path& file)> vanish;
    // Makes the path writable again. It does nothing where the folder is still there, since the
    // writer can then create the file on its own.
    std::function<void(const std::filesystem::path& file)> comeBack;
};

// GoogleTest finds this function by its name and argument type, so it has to stay in the namespace
// of VanishCase; failures then show the case's name in place of raw bytes.
void PrintTo(const VanishCase& c, std::ostream* os) {
    *os << c.name;
}

class TextLogVanishTest : public TextLogRunTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(TextLogVanishTest, theRecordsGoWhereThePathLeadsOnceItCanBeWritten) {
    const VanishCase& c = GetParam();
    const std::filesystem::path file = path("sub/vanish.tem");
    // Lies outside "sub", so it survives when a case removes that whole folder.
    const std::filesystem::path kept = path("kept.tem");
    // The writer makes no folders, so this one must exist before the start.
    std::filesystem::create_directories(file.parent_path());
    start("sub/vanish.tem");
    run(7);
    // The first file's lines are kept aside through a second name.
    std::filesystem::create_hard_link(file, kept);
    // The hard link leads to the same file contents, so lines that still go into the file after
    // its name is gone can be read through kept.tem.
    c.vanish(file);
    run(15);
    EXPECT_TRUE(log().holding()) << view.eventLogBox;
    EXPECT_EQ(eventLines("Logging file " + file.string() + " cannot be written (" +
                         std::string(c.reason) + "): records are held"),
              1)
        << view.eventLogBox;
    c.comeBack(file);
    run(25);
    EXPECT_FALSE(log().holding()) << view.eventLogBox;
    EXPECT_EQ(eventLines(" records written after "), 1);
    dataLog.StartLogging(true);
    app.Timer100msTick();

    // The kept file's lines, then the new file's: every record, in order; a record that
    // went into the vanished file after its last sync may be in both.
    std::vector<double> first = secondsColumn(dataDir.read("kept.tem"));
    const std::string now = dataDir.read("sub/vanish.tem");
    EXPECT_EQ(now.rfind("Harrowell Corporation\r\n", 0), 0u) << "a header first";
    const std::vector<double> second = secondsColumn(now);
    // Has to stop the test here, because the loop below reads second.front().
    ASSERT_FALSE(second.empty());
    while (!first.empty() && first.back() >= second.front() - 1e-6) first.pop_back();
    // By now the overlap is cut from the first list: if it ended in 0.6, 0.8 and the new file
    // begins at 0.6, both were removed, and the joined list runs on without a repeat.
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_TRUE(consecutive(first, 0.2));
    EXPECT_EQ(static_cast<double>(first.size()), dataLog.recordsLogged())
        << "the counter counts each record on disk once";
}

// The last argument names each test after its case. GoogleTest accepts only letters, digits and
// underscores there, which the case names have to respect.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextLogVanishTest,
    ::testing::Values(
        VanishCase{"deleted", "the file was deleted",
                   [](const auto& file) { std::filesystem::remove(file); }, [](const auto&) {}},
        VanishCase{"replaced", "the file was replaced",
                   [](const auto& file) {
                       // Removing first makes the path lead to a new file; opening the old one for
                       // writing would empty it but keep it the same file.
                       std::filesystem::remove(file);
                       std::ofstream(file) << "Harrowell Corporation\r\n";
                   },
                   [](const auto&) {}},
        VanishCase{"folderGone", "its folder is gone",
                   [](const auto& file) { std::filesystem::remove_all(file.parent_path()); },
                   [](const auto& file) { std::filesystem::create_directories(file.parent_path()); }}),
    [](const ::testing::TestParamInfo<VanishCase>& info) { return info.param.name; });

TEST_F(TextLogRunTest, aSmallFileSystemFilledFreedUnmountedAndMountedAgainLosesNoRecord) {
    // Mounted inside the data folder, so dataDir.read("mnt/plant.tem") reaches the log.
    test::SmallTmpfs fs(dataDir.path() / "mnt", 256);
    if (!fs.mounted()) GTEST_SKIP() << "no small tmpfs for this test: " << fs.why();
    const std::string target = (fs.path() / "plant.tem").string();
    app.station().settings.setLogTargetPath(target);
    dataLog.StartLogging(false);
    app.Timer100msTick();
    run(10);
    fs.fill();
    // The file's last page still takes lines; then the disk is full.
    for (int i = 0; i < 3000 && !log().holding(); ++i) run(1);
    // The loop above ends after 3000 ticks at the latest, so a disk that never fills fails the
    // next check and does not hang the test. These ticks then add records to be held.
    run(30);
    EXPECT_TRUE(log().holding());
    EXPECT_EQ(eventLines("cannot be written (the disk is full)"), 1) << view.eventLogBox;
    fs.free();
    run(25);
    EXPECT_FALSE(log().holding()) << view.eventLogBox;
    // Read now, because after the detach the path no longer leads to this file.
    const std::string beforeUnmount = dataDir.read("mnt/plant.tem");
    EXPECT_TRUE(consecutive(secondsColumn(beforeUnmount), 0.2));

    // Unmounted under the open file: the path leads elsewhere; a new file system there
    // gets the records the detached one took since its last sync, and all later ones.
    fs.detach();
    run(15);
    EXPECT_TRUE(log().holding()) << view.eventLogBox;
    EXPECT_EQ(eventLines("cannot be written (its file system was unmounted)"), 1) << view.eventLogBox;
    ASSERT_TRUE(fs.mountAgain()) << fs.why();
    run(25);
    EXPECT_FALSE(log().holding()) << view.eventLogBox;
    dataLog.StartLogging(true);
    app.Timer100msTick();
    // Lines in both files are dropped from the older list before joining, as in the vanish test.
    std::vector<double> all = secondsColumn(beforeUnmount);
    const std::vector<double> after = secondsColumn(dataDir.read("mnt/plant.tem"));
    ASSERT_FALSE(after.empty());
    while (!all.empty() && all.back() >= after.front() - 1e-6) all.pop_back();
    all.insert(all.end(), after.begin(), after.end());
    EXPECT_TRUE(consecutive(all, 0.2)) << "every record once, in order";
    // One message for the full disk and one for the unmount.
    EXPECT_EQ(eventLines(" records written after "), 2) << view.eventLogBox;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an inner #if because a preprocessor without __has_feature could not
// parse the call, even behind a defined() in the same condition.
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

TEST_F(TextLogRunTest, aStartThatCannotOpenOrWriteTheTargetSaysWhy) {
    struct Case {
        const char* name;
        // True runs the case on a small mounted file system; false makes it run out of descriptors
        // instead.
        bool needsTmpfs;
        const char* line;  // after the target's path
    };
    const Case cases[] = {
        {"too many open files", false, ": too many open files"},
        {"read-only file system", true, ": the file system is read-only"},
        {"full file system", true, ": the disk is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts its own lines only.
        view.eventLogBox.clear();
        std::unique_ptr<test::SmallTmpfs> fs;
        std::string target = path("open.tem");
        if (c.needsTmpfs) {
            fs = std::make_unique<test::SmallTmpfs>(dataDir.path() / "mnt", 64);
            if (!fs->mounted()) {
                std::printf("  skipped (%s): %s\n", c.name, fs->why().c_str());
                // Goes on to the next case; GTEST_SKIP would leave the whole test and lose the
                // cases that can run.
                continue;
            }
            target = (fs->path() / "open.tem").string();
            if (std::string(c.name) == "full file system") fs->fill();
            if (std::string(c.name) == "read-only file system") ASSERT_TRUE(fs->makeReadOnly());
        }
        rlimit old{};
        getrlimit(RLIMIT_NOFILE, &old);
        if (!c.needsTmpfs && kSanitizedBuild) {
            // The sanitizers' own checks open descriptors (a pipe to test memory): with
            // none left they report errors of their own.
            std::printf("  skipped (%s): a sanitized build needs descriptors of its own\n", c.name);
            continue;
        }
        if (!c.needsTmpfs) {
            rlimit none = old;
            // The limit is one above the highest number allowed, so 3 leaves 0, 1 and 2.
            // Descriptors already open go on working; only new ones are refused.
            none.rlim_cur = 3;  // every descriptor beyond the standard three is refused
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
        }
        app.station().settings.setLogTargetPath(target);
        dataLog.StartLogging(false);
        app.Timer100msTick();
        // Put back before the checks, since later steps need descriptors again. In the tmpfs cases
        // the limit was not changed and this has no effect.
        setrlimit(RLIMIT_NOFILE, &old);
        EXPECT_EQ(dataLog.state(), LogState::Abort);
        EXPECT_EQ(eventLines(target + c.line), 1) << view.eventLogBox;
        app.Timer100msTick();
        EXPECT_EQ(dataLog.state(), LogState::Idle);
    }
}

TEST_F(TextLogRunTest, aContinuationThatCannotBeCreatedIsHeldAndTriedAgain) {
    std::string full = "Harrowell Corporation\r\n";
    for (int i = 0; i < kRolloverLines; ++i) full += "01/01/2026\t00:00:00\t0.0\t1.00\r\n";
    dataDir.write("roll.tem", full);
    // A folder where the continuation would go.
    std::filesystem::create_directories(path("roll_001.tem"));
    start("roll.tem");
    run(10);
    EXPECT_EQ(dataLog.state(), LogState::Running);
    EXPECT_TRUE(log().holding());
    EXPECT_EQ(eventLines("Error -2 creating new logging file " + path("roll_001.tem")), 1);
    // The text stops at the bracket, so the system's own wording of the reason is left open.
    EXPECT_EQ(eventLines("Logging file " + path("roll_001.tem") + " cannot be written ("), 1)
        << view.eventLogBox;
    // Works because the folder is empty; the name is then free for the next try.
    std::filesystem::remove(path("roll_001.tem"));
    run(25);
    EXPECT_FALSE(log().holding());
    dataLog.StartLogging(true);
    app.Timer100msTick();
    const std::vector<double> first = secondsColumn(dataDir.read("roll.tem"));
    const std::vector<double> next = secondsColumn(dataDir.read("roll_001.tem"));
    ASSERT_FALSE(next.empty());
    // The first kRolloverLines entries are the filler lines written above, all at 0.0; the run's
    // own records start behind them.
    std::vector<double> records(first.begin() + kRolloverLines, first.end());
    records.insert(records.end(), next.begin(), next.end());
    EXPECT_TRUE(consecutive(records, 0.2)) << "the run's records, once each, in order";
    EXPECT_EQ(static_cast<double>(records.size()), dataLog.recordsLogged());
}

TEST_F(TextLogRunTest, quitDuringARunClosesTheFileWithEverythingWritten) {
    start("quit.tem");
    run(6);
    // Taken before quitting, so the check below also shows that quitting neither loses a record
    // nor adds one.
    const double written = dataLog.recordsLogged();
    EXPECT_TRUE(app.QuitApplication(false));
    EXPECT_FALSE(log().isOpen());
    const std::string file = dataDir.read("quit.tem");
    // Five header lines plus one line per record: 3 records would make 8 newlines.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 5 + static_cast<int>(written));
}

TEST_F(TextLogRunTest, quitAnsweredWithCancelKeepsTheRunGoing) {
    start("keep.tem");
    // Queued before the call, because QuitApplication(true) asks its question and acts on the
    // answer before it returns.
    dialogs.answerNext(2);
    EXPECT_FALSE(app.QuitApplication(true));
    EXPECT_EQ(dataLog.state(), LogState::Running);
    EXPECT_FALSE(view.quitRequested);
    run(3);
    EXPECT_GT(dataLog.recordsLogged(), 0.0);
}

// The number is padded to three digits, so 12 becomes _012. A name without an extension gets it at
// the end, and with several dots the last one counts: log.x.tem becomes log.x_003.tem.
TEST(ContinuationNameTest, sequenceNumberGoesBeforeTheExtension) {
    EXPECT_EQ(TextLogWriter::continuationName("/data/plant.tem", 1), "/data/plant_001.tem");
    EXPECT_EQ(TextLogWriter::continuationName("plant", 12), "plant_012");
    EXPECT_EQ(TextLogWriter::continuationName("/a.b/log.x.tem", 3), "/a.b/log.x_003.tem");
}

}  // namespace
}  // namespace tvx
