// Data logs read back for review: logs written by the program's own text log writer,
// values and markers at any row, gaps, continuation files, summaries, the CSV export
// read by Python's csv module, and every kind of bad input with its message.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "AppFixture.h"
#include "ReviewLogs.h"
#include "model/SheetTableSource.h"
#include "review/CsvExport.h"
#include "review/LogFileSet.h"
#include "review/LogLine.h"
#include "review/ReviewLog.h"
#include "review/TextLogReader.h"
#include "review/WorkbookLogReader.h"

namespace tvx {
namespace {

using test::loggedLines;
using test::loggedValue;
using test::writeTextRun;

class LogReviewTest : public test::AppFixture {
  protected:
    void SetUp() override {
        app.InitApplication();
        workedExampleInstruments();
    }

    // A failed read comes back without a log and with the reason in `error`, so callers test
    // `r.log` before they use it. The cancel flag is never set here, so each read runs to its own
    // end.
    TextLogReader::Result read(const std::vector<std::string>& names,
                               TextLogReader::Options options = {}) {
        std::vector<ReviewSource> sources;
        for (const std::string& n : names) sources.push_back({path(n), {}});
        const std::atomic<bool> cancel{false};
        std::atomic<double> progress{0};
        TextLogReader::Result r = TextLogReader::read(sources, options, cancel, &progress);
        // A read that gives a log must have reported full progress, also when it stopped early at
        // a bad line. This has to be an EXPECT: the ASSERT macros return without a value and do
        // not compile in a function that has a result.
        if (r.log) EXPECT_EQ(progress.load(), 1.0);
        return r;
    }

    // Runs Python on `script` with `file` as its argument; its output.
    static std::string python(const std::string& script, const std::string& file) {
        // The shell gets both parts in single quotes, so neither the script nor the path may
        // contain one; the scripts below use double quotes throughout. Only standard output is
        // captured, so a script that fails shows up as missing text in the comparison.
        const std::string command = "python3 -c '" + script + "' '" + file + "'";
        std::FILE* p = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        std::size_t n = 0;
        while (p != nullptr && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        if (p != nullptr) ::pclose(p);
        return out;
    }
};

// The expected values come from the raw text, split by loggedLines, so the reader is not checked
// against itself.
TEST_F(LogReviewTest, readsBackEveryValueAndMarkerTheWriterWrote) {
    writeTextRun(app, dialogs, path("plant.tem"), 300, 5.0);
    // Taken before the read, for the check at the end that the file still has the same content.
    const std::string before = dataDir.read("plant.tem");
    TextLogReader::Result r = read({"plant.tem"});
    ASSERT_TRUE(r.log) << r.error;
    const ReviewLog& log = *r.log;
    EXPECT_TRUE(log.notes().empty());
    ASSERT_EQ(log.channels().size(), 3u);
    EXPECT_EQ(log.channels()[0].label(), "CH 1 Winding A");
    EXPECT_EQ(log.channels()[1].label(), "CH 2 Winding B");
    EXPECT_EQ(log.channels()[2].label(), "CH 7 Top oil");
    EXPECT_EQ(log.channels()[2].instrument, 2);
    EXPECT_EQ(log.channels()[2].serial, "B5678");
    EXPECT_EQ(log.channels()[2].channel, 3);

    const std::vector<test::LoggedLine> lines = loggedLines(before);
    ASSERT_EQ(log.rowCount(), lines.size());
    ReviewRow row;
    // The first and last rows, one in the middle, and the two that hold markers: row 3 for Winding
    // A and row 5 for Top oil.
    for (std::size_t i :
         {std::size_t{0}, std::size_t{3}, std::size_t{5}, std::size_t{150}, std::size_t{299}}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(log.readRow(i, row));
        // In "2015-03-25T14:02:07" the date and the T take positions 0 to 10, so the time starts
        // at 11.
        EXPECT_EQ(isoText(row.wallSeconds).substr(11), lines[i].time);
        for (int c = 0; c < 3; ++c) {
            // The markers are compared here as plain numbers too; what they mean is checked after
            // the loop.
            EXPECT_FLOAT_EQ(row.values[static_cast<std::size_t>(c)],
                            std::stof(lines[i].values[static_cast<std::size_t>(c)]));
        }
        // A row's key is its seconds since the start of the log: row 150 of this 5 s log has the
        // key 750.
        EXPECT_DOUBLE_EQ(log.rowKey(i), 5.0 * double(i));
    }
    ASSERT_TRUE(log.readRow(3, row));
    EXPECT_EQ(valueState(row.values[0]), ValueState::NoReading);
    ASSERT_TRUE(log.readRow(5, row));
    EXPECT_EQ(valueState(row.values[2]), ValueState::Silent);
    EXPECT_EQ(valueState(row.values[1]), ValueState::Reading);
    // Key 752 is 2 s from row 150 (750) and 3 s from row 151 (755), so the nearer row is 150; at
    // key 753 the distances swap and 151 wins.
    EXPECT_EQ(log.rowNear(5.0 * 150 + 2.0), 150u);
    EXPECT_EQ(log.rowNear(5.0 * 150 + 3.0), 151u);
    // The markers are gaps in the traces.
    std::vector<std::vector<TrendSample>> samples;
    // Forty seconds hold only a handful of 5 s records, so index 3 of a trace is still row 3. Its
    // Winding A value is a marker and must come out as NaN, while Winding B has a reading in the
    // same row.
    log.history().decimate(0, 40, 1000, samples);
    EXPECT_TRUE(std::isnan(samples[0][3].value));
    EXPECT_FALSE(std::isnan(samples[1][3].value));
    // Reading never wrote the file.
    EXPECT_EQ(dataDir.read("plant.tem"), before);
}

// Recomputes each summary value by value from the file's text, so a mistake in how partial blocks
// are combined shows as a difference.
TEST_F(LogReviewTest, summaryOfARangeMatchesTheFile) {
    writeTextRun(app, dialogs, path("sum.tem"), 1500, 1.0);
    const std::vector<test::LoggedLine> lines = loggedLines(dataDir.read("sum.tem"));
    TextLogReader::Result r = read({"sum.tem"});
    ASSERT_TRUE(r.log) << r.error;
    // Ranges with partial and whole blocks of the summaries, and one without.
    for (auto [first, last] :
         {std::pair<std::size_t, std::size_t>{0, 1500}, {2, 9}, {100, 1333}, {256, 512}}) {
        // Ranges are half open: 2..9 covers rows 2 to 8, and 0..1500 the whole log.
        SCOPED_TRACE(std::to_string(first) + ".." + std::to_string(last));
        const std::vector<ChannelSummary> s = r.log->summary(first, last);
        for (int c = 0; c < 3; ++c) {
            // The start values lie far outside the logged temperatures, so the first real reading
            // replaces both.
            double mn = 1e9, mx = -1e9, sum = 0;
            std::size_t n = 0, at = 0;
            for (std::size_t i = first; i < last; ++i) {
                const double v = std::stod(lines[i].values[static_cast<std::size_t>(c)]);
                // Markers are stored as numbers near -999, such as -999.66. They must count
                // neither in the extremes nor in the mean or the count.
                if (v < -900) continue;
                mn = std::min(mn, v);
                // The strict comparison keeps the first of several equal maxima, so the summary
                // has to give the time of the earliest one.
                if (v > mx) {
                    mx = v;
                    at = i;
                }
                sum += v;
                ++n;
            }
            const ChannelSummary& got = s[static_cast<std::size_t>(c)];
            EXPECT_EQ(got.count, n);
            // The log holds floats and the text is parsed as double, so the two differ slightly in
            // the last digits: near 61 neighbouring floats are about 0.000004 apart. The mean gets
            // a wider tolerance because it sums many such values.
            EXPECT_NEAR(got.min, mn, 1e-4);
            EXPECT_NEAR(got.max, mx, 1e-4);
            EXPECT_NEAR(got.mean, sum / double(n), 1e-3);
            EXPECT_EQ(isoText(got.maxWallSeconds).substr(11), lines[at].time) << "channel " << c;
        }
    }
}

TEST_F(LogReviewTest, aStoppedLogAndANewRunAreGapsInTheTraces) {
    // One run of 20 records, a second run in the same file an hour later (a header block
    // of its own, the seconds from 0.0 again), and a third whose records jump ten minutes
    // within the run.
    writeTextRun(app, dialogs, path("gaps.tem"), 20, 5.0, 0, 0);
    // Appends records 20 to 39 to the same file, with a clock 3600 s after the first run's start.
    // The first run ends at key 19 x 5 = 95.
    writeTextRun(app, dialogs, path("gaps.tem"), 20, 5.0, 20, 3600);
    TextLogReader::Result r = read({"gaps.tem"});
    ASSERT_TRUE(r.log) << r.error;
    ASSERT_EQ(r.log->rowCount(), 40u);
    // The new run starts after the clock time that passed.
    EXPECT_DOUBLE_EQ(r.log->rowKey(20), 3600.0);
    std::vector<std::vector<TrendSample>> samples;
    r.log->history().decimate(0, 4000, 2000, samples);
    // Looks for a NaN sample strictly between two keys. It uses Winding B because Winding A has a
    // marker in row 3 and Top oil one in row 5, and those NaNs would look like a break inside the
    // run. `samples` is captured by reference, so each call sees the latest decimate.
    const auto brokenBetween = [&](double a, double b) {
        for (const TrendSample& s : samples[1]) {
            if (s.key > a && s.key < b && std::isnan(s.value)) return true;
        }
        return false;
    };
    EXPECT_TRUE(brokenBetween(95.0, 3600.0));
    EXPECT_FALSE(brokenBetween(0.0, 95.0));

    // Records missing within one run: the same writer, ten minutes without a line.
    const std::atomic<double> start{0};
    writeTextRun(app, dialogs, path("jump.tem"), 10, 5.0, 0, 0);
    std::string text = dataDir.read("jump.tem");
    // The last five lines are moved ten minutes on, the seconds column with them.
    std::vector<test::LoggedLine> lines = loggedLines(text);
    // Keeps the header and records 0 to 4. Record 5 was written 25 s after 14:02:07, that is at
    // 14:02:32. If that text were not found, the whole file would be kept and the row count below
    // would be 15 instead of 10.
    std::string shifted = text.substr(0, text.find("25/03/2015\t14:02:32"));
    for (std::size_t i = 5; i < 10; ++i) {
        // Record 5 gets 625 s and record 9 gets 645 s. For 625 the clock is 7 + 625 = 632 s past
        // 14:02:00, which prints as 14:12:32, so the clock and the seconds column agree.
        const int s = 25 + 600 + int(i - 5) * 5;
        char line[200];
        std::snprintf(line, sizeof line, "25/03/2015\t14:%02d:%02d\t%d.0\t%s\t%s\t%s\r\n",
                      2 + (7 + s) / 60, (7 + s) % 60, s, lines[i].values[0].c_str(),
                      lines[i].values[1].c_str(), lines[i].values[2].c_str());
        shifted += line;
    }
    dataDir.write("jump.tem", shifted);
    r = read({"jump.tem"});
    ASSERT_TRUE(r.log) << r.error;
    ASSERT_EQ(r.log->rowCount(), 10u);
    r.log->history().decimate(0, 700, 1400, samples);
    // Record 4 stays at 20 s and record 5 is now at 625 s. There is no new header block between
    // them, so the break must come from the missing time alone.
    EXPECT_TRUE(brokenBetween(25.0, 620.0));
}

TEST_F(LogReviewTest, continuationFilesAreFoundAndJoinedInOrder) {
    // One run of the writer past its rollover: plant.tem, then plant_001.tem.
    writeTextRun(app, dialogs, path("plant.tem"), 65010, 1.0);
    ASSERT_TRUE(std::filesystem::exists(path("plant_001.tem")));
    // Either file of the run leads to the same set in the same order, so it does not matter which
    // one the user picks.
    for (const std::string& given : {path("plant.tem"), path("plant_001.tem")}) {
        const LogFileSet set = logFileSetOf(given);
        EXPECT_EQ(set.all(), (std::vector<std::string>{path("plant.tem"), path("plant_001.tem")}));
    }
    // The names are given out of order on purpose: the continuation must end up behind its first
    // file, and the unrelated log in a group of its own.
    EXPECT_EQ(groupByRun({path("plant_001.tem"), path("plant.tem"), path("other.tem")}),
              (std::vector<std::vector<std::string>>{{path("plant.tem"), path("plant_001.tem")},
                                                     {path("other.tem")}}));
    TextLogReader::Result r = read({"plant.tem", "plant_001.tem"});
    ASSERT_TRUE(r.log) << r.error;
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r.log->notes().empty()) << r.log->notes().front();
    ASSERT_EQ(r.log->rowCount(), 65010u);
    // The log names its files without their folder.
    EXPECT_EQ(r.log->files(), (std::vector<std::string>{"plant.tem", "plant_001.tem"}));
    // The same run goes on in the next file: no gap, the keys keep counting.
    EXPECT_DOUBLE_EQ(r.log->rowKey(65005), 65005.0);
    const std::vector<test::LoggedLine> second = loggedLines(dataDir.read("plant_001.tem"));
    ReviewRow row;
    ASSERT_TRUE(r.log->readRow(65005, row));
    // The first file holds rows 0 to 65000, so row 65005 is entry 4 of the second file. The value
    // is checked against that file's text and then against what the writer was given.
    EXPECT_FLOAT_EQ(row.values[2], std::stof(second.at(65005 - 65001).values[2]));
    EXPECT_FLOAT_EQ(row.values[2], loggedValue(65005, 2));
}

TEST_F(LogReviewTest, badInputGivesItsMessageAndKeepsWhatCameBefore) {
    const std::string header =
        "Harrowell Corporation\r\n"
        "Instrument(serial):\t\t\t1(A1234)\t1(A1234)\t2(B5678)\r\n"
        "Channel name:\t\t\t1:Winding A\t2:Winding B\t3:Top oil\r\n"
        "Channel # :\t\t\t1\t2\t7\r\n"
        "dd/mm/yyyy\thh:mm:ss\r\n";
    // Some cases repeat these two records after the bad line. The count of 2 rows then proves that
    // reading stopped there and did not skip the line and go on.
    const std::string good =
        "25/03/2015\t14:02:07\t0.0\t61.25\t60.80\t45.03\r\n"
        "25/03/2015\t14:02:12\t5.0\t61.31\t60.79\t45.10\r\n";
    struct Case {
        const char* name;
        std::string content;
        std::string error;  // nothing to show, and why
        std::string note;   // shown, with this note
        std::size_t rows;
    };
    // Columns in the messages count from 1 and include date, time and seconds, so the second
    // value, "abc", is in column 5. Tabs and unprintable bytes are shown as question marks.
    const Case cases[] = {
        {"notalog.tem", "Date\tTime\tValue\n1\t2\t3\n",
         "notalog.tem is not a data log of this program: it starts with \"Date?Time?Value\", not "
         "with the maker line \"Harrowell Corporation\".",
         "", 0},
        {"empty.tem", "", "empty.tem is empty (0 bytes): nothing was logged in it.", "", 0},
        {"cut.tem", header + good + "25/03/2015\t14:02:1", "",
         "cut.tem, line 8: the last line is cut short (it has no line end), so it is left out; "
         "reading stopped there.",
         2},
        {"letters.tem", header + good + "25/03/2015\t14:02:17\t10.0\t61.40\tabc\t45.20\r\n" + good,
         "", "letters.tem, line 8, column 5: \"abc\" is not a number; reading stopped there.", 2},
        {"short.tem", header + good + "25/03/2015\t14:02:17\t10.0\t61.40\t60.70\r\n", "",
         "short.tem, line 8: only 2 of the 3 values the header names; reading stopped there.", 2},
        {"garbage.tem", header + good + std::string("\x01\xff\xfe garbage\r\n", 13) + good, "",
         "garbage.tem, line 8: not a line of a data log (\"??? garbage\"); reading stopped there.",
         2},
        {"older.tem",
         "Kelmori, Inc.\r\nInstrument(serial):\t\t\t1(A1234)\r\nChannel name:\t\t\t1:Winding A\r\n"
         "Channel #:\t\t\t1\r\ndd/mm/yyyy\thh:mm:ss\r\n25/03/2015\t14:02:07\t0.0\t61.25\r\n",
         "",
         "older.tem, line 1: the header comes from an older version of the program (\"Kelmori, "
         "Inc.\"); its channels are read as today's header names them.",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dataDir.write(c.name, c.content);
        TextLogReader::Result r = read({c.name});
        EXPECT_EQ(r.error, c.error);
        if (!c.error.empty()) {
            EXPECT_FALSE(r.log);
            // A refused file has no log, so the checks below would have nothing to look at.
            continue;
        }
        ASSERT_TRUE(r.log);
        // Has to stop the test when it fails, because front() on an empty list is undefined.
        ASSERT_EQ(r.log->notes().size(), 1u);
        EXPECT_EQ(r.log->notes().front(), c.note);
        EXPECT_EQ(r.log->rowCount(), c.rows);
        ReviewRow row;
        // The last row before the stop must still be readable. Cases that get this far have at
        // least one row, so the subtraction cannot wrap.
        ASSERT_TRUE(r.log->readRow(c.rows - 1, row));
        EXPECT_GT(row.values[0], 60.0f);
        EXPECT_EQ(dataDir.read(c.name), c.content) << "never written";
    }
}

TEST_F(LogReviewTest, aTwoGigabyteFileStopsAtItsFirstLineThatIsNoLogLine) {
    writeTextRun(app, dialogs, path("huge.tem"), 3, 5.0);
    // A log of three lines followed by zero bytes up to 2 GiB (sparse: no disk space).
    const std::uintmax_t logBytes = std::filesystem::file_size(path("huge.tem"));
    // 2 << 30 is 2,147,483,648, one more than a signed 32-bit number holds, so sizes and offsets
    // must be 64 bits wide. off_t{2} makes the shift itself happen in the wide type.
    ASSERT_EQ(::truncate(path("huge.tem").c_str(), off_t{2} << 30), 0);
    TextLogReader::Result r = read({"huge.tem"});
    ASSERT_TRUE(r.log) << r.error;
    EXPECT_EQ(r.log->rowCount(), 3u);
    ASSERT_EQ(r.log->notes().size(), 1u);
    EXPECT_EQ(r.log->notes().front(),
              "huge.tem, line 9: longer than any line of a data log (over 64 KiB); reading "
              "stopped there.");
    EXPECT_EQ(std::filesystem::file_size(path("huge.tem")), std::uintmax_t{2} << 30);
    (void)logBytes;
}

TEST_F(LogReviewTest, aLogLongerThanTheTraceBudgetStopsAtTheLimit) {
    writeTextRun(app, dialogs, path("long.tem"), 20000, 1.0);
    TextLogReader::Options options;
    // 65,536 bytes, small enough that a log of 20,000 rows passes the limit.
    options.traceBudget = 64 * 1024;
    const std::size_t limit = TextLogReader::rowLimit(3, options.traceBudget);
    // Guards the test's own premise: with a limit of 20,000 or more the log would fit and nothing
    // below would be tested.
    ASSERT_LT(limit, 20000u);
    TextLogReader::Result r = read({"long.tem"}, options);
    ASSERT_TRUE(r.log) << r.error;
    EXPECT_EQ(r.log->rowCount(), limit);
    EXPECT_LE(r.log->traceBytes(), options.traceBudget);
    ASSERT_EQ(r.log->notes().size(), 1u);
    // Row index i is on line i + 6, so the first row that no longer fits, index `limit`, is on
    // line limit + 6.
    EXPECT_EQ(r.log->notes().front(), "long.tem, line " + std::to_string(limit + 6) +
                                          ": the review holds at most " + std::to_string(limit) +
                                          " rows of 3 channels, and the log goes on; reading "
                                          "stopped there.");
    // The rows that are shown are exact, old or new.
    ReviewRow row;
    ASSERT_TRUE(r.log->readRow(17, row));
    EXPECT_FLOAT_EQ(row.values[1], loggedValue(17, 1));
}

// Channels are matched by what they are and not by their column: Top oil is the third value in the
// first run and the second in the next, yet it must stay in values[2].
TEST_F(LogReviewTest, aRunWithOtherChannelsAddsThemAndLeavesTheOthersEmpty) {
    writeTextRun(app, dialogs, path("mixed.tem"), 5, 5.0);
    app.station().records.devFile[0].LogEnable[1] = 0;  // the second run drops Winding B
    writeTextRun(app, dialogs, path("mixed.tem"), 5, 5.0, 5, 600);
    TextLogReader::Result r = read({"mixed.tem"});
    ASSERT_TRUE(r.log) << r.error;
    ASSERT_EQ(r.log->channels().size(), 3u);
    ASSERT_EQ(r.log->rowCount(), 10u);
    ReviewRow row;
    // Row 7 is the third record of the second run. Winding B reads as NotLogged there, a state of
    // its own apart from the two markers.
    ASSERT_TRUE(r.log->readRow(7, row));
    EXPECT_FLOAT_EQ(row.values[0], loggedValue(7, 0));
    EXPECT_EQ(valueState(row.values[1]), ValueState::NotLogged);
    EXPECT_FLOAT_EQ(row.values[2], loggedValue(7, 2));
    ASSERT_EQ(r.log->notes().size(), 1u);
    EXPECT_NE(r.log->notes().front().find("mixed.tem, line 11: from here the log holds other "
                                          "channels"),
              std::string::npos)
        << r.log->notes().front();
}

// A channel without a name gets no trailing space after its number, and a column without a channel
// number is named by "Column".
TEST_F(LogReviewTest, csvHeadersNameEachChannelAsTheViewsDoWithItsUnit) {
    // Channels 20 (no name) and 21 of Instrument 2, and a column whose header gives no
    // channel number (an older log).
    dataDir.write("named.tem",
                  "Harrowell Corporation\r\nInstrument(serial):\t\t\t2(B5)\t2(B5)\t2(B5)\r\n"
                  "Channel name:\t\t\t4:\t5:Top oil\t6:\r\nChannel # :\t\t\t20\t21\r\n"
                  "dd/mm/yyyy\thh:mm:ss\r\n01/01/2020\t00:00:00\t0.0\t1.00\t2.00\t3.00\r\n");
    TextLogReader::Result r = read({"named.tem"});
    ASSERT_TRUE(r.log) << r.error;
    ASSERT_EQ(r.log->channels().size(), 3u);
    const struct {
        int unit;
        std::vector<std::string> header;
    } cases[] = {
        {0, {"Time", "CH 20 (°C)", "CH 21 Top oil (°C)", "Column 6 (°C)"}},
        {1, {"Time", "CH 20 (°F)", "CH 21 Top oil (°F)", "Column 6 (°F)"}},
        {-1, {"Time", "CH 20", "CH 21 Top oil", "Column 6"}},  // no Instrument tells it
    };
    // With newline="" Python hands the line ends to the csv module unchanged, as that module
    // requires.
    const std::string script =
        "import csv, sys\n"
        "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
        "    print(\"|\".join(next(csv.reader(f))))\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        // The unit is set by hand on the channels already read, so one log serves all three cases.
        for (ReviewChannel& ch : r.log->channels()) ch.unit = c.unit;
        const std::string out = path("named.csv");
        ASSERT_EQ(writeCsv(*r.log, 0, 1, {0, 1, 2}, out, CsvFormat{}).error, "");
        std::string expected;
        for (const std::string& h : c.header) expected += (expected.empty() ? "" : "|") + h;
        // print adds the final newline.
        EXPECT_EQ(python(script, out), expected + "\n");
    }
}

// Runs the export once with a decimal point and once with a decimal comma. With the comma the
// fields must be separated by semicolons, or each number would split in two.
TEST_F(LogReviewTest, csvExportIsReadBackByPythonsCsvModule) {
    writeTextRun(app, dialogs, path("export.tem"), 40, 5.0);
    TextLogReader::Result r = read({"export.tem"});
    ASSERT_TRUE(r.log) << r.error;
    const std::vector<test::LoggedLine> lines = loggedLines(dataDir.read("export.tem"));
    // The delimiter is sniffed from the header line and not told to the script. json.dumps puts a
    // space after each comma and colon, and the strings searched for below are written the same
    // way.
    const std::string script =
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
        "    text = f.read()\n"
        "d = csv.Sniffer().sniff(text.splitlines()[0], delimiters=\",;\")\n"
        "rows = list(csv.reader(text.splitlines(), delimiter=d.delimiter))\n"
        "print(json.dumps({\"delimiter\": d.delimiter, \"rows\": rows}))\n";
    for (const char point : {'.', ','}) {
        SCOPED_TRACE(point);
        const std::string out = path(point == '.' ? "dot.csv" : "comma.csv");
        // Rows 2 to 7 include row 3, where Winding A is a marker, and row 5, where Top oil is one,
        // so both columns get an empty cell to check.
        const CsvResult w = writeCsv(*r.log, 2, 8, {0, 2}, out, CsvFormat{point});
        ASSERT_EQ(w.error, "");
        EXPECT_EQ(w.rows, 6u);
        const std::string json = python(script, out);
        const std::string sep = point == '.' ? "," : ";";
        EXPECT_NE(json.find("\"delimiter\": \"" + sep + "\""), std::string::npos) << json;
        // Header, then rows 2 to 7: ISO time, Winding A, Top oil; markers empty.
        EXPECT_NE(json.find("[\"Time\", \"CH 1 Winding A\", \"CH 7 Top oil\"]"), std::string::npos)
            << json;
        for (std::size_t i = 2; i < 8; ++i) {
            std::string a = lines[i].values[0];
            std::string b = lines[i].values[2];
            if (std::stod(a) < -900) a.clear();
            if (std::stod(b) < -900) b.clear();
            if (point == ',') {
                for (std::string* s : {&a, &b}) {
                    // Depends on each logged value being written with a decimal point; find would
                    // otherwise give no valid position.
                    if (!s->empty()) (*s)[s->find('.')] = ',';
                }
            }
            const std::string expected =
                "[\"2015-03-25T" + lines[i].time + "\", \"" + a + "\", \"" + b + "\"]";
            EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
        }
    }
    // A folder that cannot take the file says so.
    const CsvResult refused = writeCsv(*r.log, 0, 40, {0}, "/nonexistent/x.csv", {});
    // Only the part of the message with the path is compared; the reason after it is left open.
    EXPECT_NE(refused.error.find("cannot write /nonexistent/x.csv"), std::string::npos);
}

// A workbook as the spreadsheet log lays it out, given as cells (what LibreOffice hands
// over), read through its text copy.
class CellsSource final : public SheetTableSource {
  public:
    std::vector<std::vector<CellValue>> rows;
    std::string error;
    // Hands over all rows in a single call, or none when `error` is set. The path, the cancel flag
    // and the progress callback are ignored.
    std::string readFirstSheet(const std::string&, const RowSink& sink, const std::atomic<bool>&,
                               const Progress&) override {
        if (error.empty()) sink(1, rows);
        return error;
    }
};

// A cell holds either text or a number. This one has no number, so a reader can tell the text "7"
// from the value 7.
CellValue text(std::string t) {
    return CellValue{std::move(t), std::nullopt};
}
CellValue number(double v) {
    return CellValue{{}, v};
}

// The names stand in brackets here, "1(Winding A)", unlike the "1:Winding A" of the text logs, and
// the channel numbers are number cells. The labels must come out the same.
TEST_F(LogReviewTest, workbookCellsAreReadAsTheirRows) {
    CellsSource source;
    source.rows = {
        {text("Kelmori, Inc."), {}, number(8)},
        {text("Instrument(serial):"), {}, {}, text("1(A1234)"), text("2(B5678)")},
        {text("Channel name:"), {}, {}, text("1(Winding A)"), text("3(Top oil)")},
        {text("Channel #:"), {}, {}, number(1), number(7)},
        {text("dd/mm/yyyy"), text("hh:mm:ss")},
        // 25/03/2015 is day 42088; 14:02:07 is 50527 s of the day.
        {number(42088), number(50527.0 / 86400.0), number(0), number(61.25), number(-999.66)},
        {number(42088), number(50532.0 / 86400.0), number(5), number(61.3), text("n/a")},
    };
    // Day and fraction of a day become the date and time of a text log line, the other numbers
    // keep their shortest form, and the cells are joined by tabs.
    EXPECT_EQ(WorkbookLogReader::rowText(source.rows[5]),
              "25/03/2015\t14:02:07\t0\t61.25\t-999.66");
    const std::atomic<bool> cancel{false};
    TextLogReader::Result r =
        WorkbookLogReader::read(source, {path("plant.xlsx")}, {}, cancel, nullptr);
    ASSERT_TRUE(r.log) << r.error;
    EXPECT_EQ(r.log->title(), "plant.xlsx");
    ASSERT_EQ(r.log->channels().size(), 2u);
    EXPECT_EQ(r.log->channels()[1].label(), "CH 7 Top oil");
    // The second record has "n/a" in its last cell, so only the first is kept.
    ASSERT_EQ(r.log->rowCount(), 1u);
    ReviewRow row;
    ASSERT_TRUE(r.log->readRow(0, row));
    EXPECT_EQ(isoText(row.wallSeconds), "2015-03-25T14:02:07");
    EXPECT_FLOAT_EQ(row.values[0], 61.25f);
    EXPECT_EQ(valueState(row.values[1]), ValueState::NoReading);
    ASSERT_EQ(r.log->notes().size(), 1u);
    // Counts sheet rows from 1: five header rows and one good record come before row 7. The
    // message says "row" where a text log says "line".
    EXPECT_EQ(r.log->notes().front(),
              "plant.xlsx, row 7, column 5: \"n/a\" is not a number; reading stopped there.");

    source.error = "it is not a workbook";
    // The source's own reason is put behind the file name without its folder, and the reader adds
    // the full stop.
    r = WorkbookLogReader::read(source, {path("bad.xls")}, {}, cancel, nullptr);
    EXPECT_FALSE(r.log);
    EXPECT_EQ(r.error, "bad.xls cannot be read: it is not a workbook.");
}

}  // namespace
}  // namespace tvx
