// The station history: its configuration file, the packing of its rows, the store written
// and read back by an independent reader (python3's sqlite3), a damaged or foreign store
// moved aside, pruning and the size cap, the CSV export, and the outlet on a station's
// feed with its alarm transitions.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "AlarmRig.h"
#include "HistoryPeek.h"
#include "TempDir.h"
#include "history/HistoryCodec.h"
#include "history/HistoryConfig.h"
#include "history/HistoryExport.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "history/StationHistory.h"
#include "model/Readings.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

// --- history.conf ---

struct ConfigCase {
    const char* text;
    // An empty initializer stands for the defaults: enabled, 31 recent days, 10 long years and
    // 4096 MB.
    HistoryConfig expected;
    std::vector<std::string> lines;  // parts of the repair lines, in order
};

TEST(HistoryConfigTest, readsEveryKeyAndRepairsEachBadValueWithOneLine) {
    // Section and key names match in any letter case, and spaces and a trailing CR are dropped.
    // Keys in other sections are ignored without a line. A value that is not a whole number falls
    // back to the default, while one out of range moves to the nearest limit: 0 days becomes 1 and
    // 1000 years becomes 100. A number too long for an integer is treated as above the limit, not
    // as unreadable.
    const std::vector<ConfigCase> cases = {
        {"", {}, {}},
        {"[history]\nenabled=false\nrecent_days=7\nlong_years=2\nmax_size_mb=100\n",
         {false, 7, 2, 100}, {}},
        {"# comment\n[other]\nrecent_days=2\n[History]\n  Recent_Days = 9 \r\n", {true, 9, 10, 4096},
         {}},
        {"[history]\nrecent_days=abc\n", {}, {"recent_days \"abc\" is not a whole number; 31 days"}},
        {"[history]\nrecent_days=0\nlong_years=1000\n", {true, 1, 100, 4096},
         {"recent_days \"0\" is below 1; 1 days", "long_years \"1000\" is above 100; 100 years"}},
        {"[history]\nmax_size_mb=99999999999999999999999\n", {true, 31, 10, 1048576},
         {"max_size_mb", "above 1048576"}},
        {"[history]\nmax_size_mb=-5\n", {true, 31, 10, 16}, {"below 16"}},
        {"[history]\nenabled=perhaps\nfoo=1\njunk\n", {},
         {"enabled \"perhaps\" is neither true nor false", "unknown key \"foo\"",
          "line 4 \"junk\" is not key=value"}},
        {"[history]\nrecent_days=12.5\n", {}, {"\"12.5\" is not a whole number"}},
    };
    for (const ConfigCase& c : cases) {
        std::vector<std::string> problems;
        const HistoryConfig got = HistoryConfig::parse(c.text, &problems);
        EXPECT_EQ(got, c.expected) << c.text;
        std::string all;
        for (const std::string& p : problems) all += p + "\n";
        std::size_t at = 0;
        for (const std::string& part : c.lines) {
            // Each search starts where the previous part was found, so a repair line that comes
            // too early is not matched.
            at = all.find(part, at);
            EXPECT_NE(at, std::string::npos) << c.text << " lacks: " << part << "\ngot:\n" << all;
            // After a miss, at is npos and every later search would fail as well, so one report is
            // enough.
            if (at == std::string::npos) break;
        }
        if (c.lines.empty()) {
            EXPECT_TRUE(problems.empty()) << c.text << "\n" << all;
        }
    }
}

TEST(HistoryConfigTest, aFileThatIsNoRegularFileGivesTheDefaultsAndALineWithoutWaiting) {
    test::TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer appears. A load that simply opened
    // the file would hang here.
    ASSERT_EQ(::mkfifo((dir.path() / kHistoryConfigFileName).c_str(), 0600), 0);
    std::vector<std::string> problems;
    EXPECT_EQ(HistoryConfig::load(dir.folder(), &problems), HistoryConfig{});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("FIFO"), std::string::npos) << problems[0];
    std::filesystem::remove(dir.path() / kHistoryConfigFileName);
    dir.write(kHistoryConfigFileName, "[history]\nrecent_days=3\n");
    // The vector is emptied so that the check below sees only what the second load adds.
    problems.clear();
    EXPECT_EQ(HistoryConfig::load(dir.folder(), &problems).recentDays, 3);
    EXPECT_TRUE(problems.empty());
}

// --- the rows ---

std::string cellOf(const SecondValue& v) {
    // The two states that carry no number come first, so their value is never printed as if it
    // were a reading.
    if (v.state == HistoryState::NoReading) return "none";
    if (v.state == HistoryState::Silent) return "silent";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(v.value));
    return text;
}

// Expected values go through the same two-decimal text as decoded ones. Comparing text avoids
// float equality: 20.01f is not exactly 20.01, but both sides print as 20.01.
std::string cellOf(float v) {
    if (historyStateOf(v) == HistoryState::NoReading) return "none";
    if (historyStateOf(v) == HistoryState::Silent) return "silent";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(v));
    return text;
}

TEST(HistoryCodecTest, secondsComeBackAsTheyWentInAcrossKeysGapsAndStates) {
    // Columns: a slow drift, a channel going silent and unread, a large jump, negatives.
    const std::vector<std::vector<float>> rows = {
        {20.00f, 45.10f, -12.34f}, {20.01f, kChannelSilent, -12.34f},
        {20.02f, kNoReadingYet, 1234.56f}, {19.99f, 45.25f, -999.0f},
        {260.00f, 45.25f, -0.01f}, {std::nanf(""), 0.0f, 4999.99f},
    };
    // Seconds that cross a minute and leave a gap.
    const std::vector<std::int64_t> times = {1799000038, 1799000039, 1799000040, 1799000041,
                                             1799000045, 1799000046};
    SecondEncoder encoder;
    std::vector<std::string> blobs;
    // The encoder remembers the previous second, so rows must be passed in time order. A row
    // either stands alone as a key row, with first byte 1, or builds on the row before it, with
    // first byte 0.
    for (std::size_t i = 0; i < rows.size(); ++i) blobs.push_back(encoder.encode(times[i], rows[i]));
    EXPECT_EQ(blobs[0][0], '\1');
    EXPECT_EQ(blobs[1][0], '\0');
    // 1799000040 is a multiple of 60, so the third row opens a minute and must be readable without
    // the rows before it.
    EXPECT_EQ(blobs[2][0], '\1') << "a minute starts";
    // The row before is from 1799000041, four seconds earlier, so the chain is broken and a key
    // row is needed.
    EXPECT_EQ(blobs[4][0], '\1') << "after a gap";
    SecondDecoder decoder;
    std::vector<SecondValue> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // One decoder follows the whole chain, since a row that is not a key needs the state left
        // by the row before.
        ASSERT_TRUE(decoder.decode(times[i], blobs[i], 3, out)) << i;
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(cellOf(out[c]), cellOf(rows[i][c])) << i;
    }
    // A chain entered without its key row, a blob cut short or too long: refused.
    SecondDecoder fresh;
    // Row 1 only holds changes against row 0, which this decoder has not seen. Row 2 is a key row,
    // so the same decoder can start there.
    EXPECT_FALSE(fresh.decode(times[1], blobs[1], 3, out));
    EXPECT_TRUE(fresh.decode(times[2], blobs[2], 3, out));
    SecondDecoder strict;
    EXPECT_FALSE(strict.decode(times[0], blobs[0].substr(0, blobs[0].size() - 1), 3, out));
    // One byte too many is refused too: a blob must be used up exactly by its three columns.
    EXPECT_FALSE(strict.decode(times[0], blobs[0] + '\x05', 3, out));
    EXPECT_FALSE(strict.decode(times[0], std::string(12, '\xff'), 3, out));
}

TEST(HistoryCodecTest, aMinuteKeepsMinMaxMeanAndTheSecondOfTheMax) {
    MinuteAccumulator m;
    // The accumulator is told its number of columns first; each added second then brings one value
    // per column.
    m.reset(2);
    const std::array<float, 2> a{10.0f, kChannelSilent};
    const std::array<float, 2> b{30.5f, kNoReadingYet};
    const std::array<float, 2> c{20.0f, kChannelSilent};
    m.add(3, a);
    m.add(17, b);
    m.add(40, c);
    std::vector<MinuteValue> out;
    ASSERT_TRUE(decodeMinute(m.encode(), 2, out));
    EXPECT_EQ(out[0].count, 3u);
    EXPECT_FLOAT_EQ(out[0].min, 10.0f);
    EXPECT_FLOAT_EQ(out[0].max, 30.5f);
    // The mean is 60.5 / 3 = 20.1667. The tolerance of half a hundredth leaves room for a mean
    // kept to two decimals.
    EXPECT_NEAR(out[0].mean, (10.0 + 30.5 + 20.0) / 3, 0.005);
    EXPECT_EQ(out[0].maxSecond, 17);
    // A channel that was silent or unread for the whole minute has a count of 0, so its min, max
    // and mean say nothing.
    EXPECT_EQ(out[1].count, 0u);
    EXPECT_FALSE(decodeMinute(m.encode() + "x", 2, out));
    // The number of columns is not taken from the blob; a caller that asks for a different number
    // is refused.
    EXPECT_FALSE(decodeMinute(m.encode(), 3, out));
}

// --- the store ---

ChannelIdentity identity(int global, const std::string& serial, const std::string& name) {
    return {global, 1, "Merrow 871", serial, global, name, 0};
}

std::array<float, 64> readingsOf(std::initializer_list<std::pair<int, float>> values) {
    std::array<float, 64> r{};
    // Channels not listed must count as unread. A zero would be stored as a reading of 0 degrees.
    r.fill(kNoReadingYet);
    for (auto [k, v] : values) r[static_cast<std::size_t>(k)] = v;
    return r;
}

// Holds the folder of one store and the messages its writers report. The writers keep a pointer to
// this object in their callback, so it must outlive them; tests declare it before the writer.
struct StoreFixture {
    test::TempDir dir;
    std::vector<std::string> said;
    std::string path() const { return dir.folder() + kHistoryStoreFileName; }
    std::unique_ptr<HistoryWriter> writer() {
        // The last argument is a clock in milliseconds that stands still, so results do not depend
        // on when the test runs.
        return std::make_unique<HistoryWriter>(
            path(), [this](const std::string& s) { said.push_back(s); },
            [] { return std::int64_t{1799000000000}; });
    }
};

TEST(HistoryStoreTest, anIndependentReaderFindsEverySecondMinuteChannelAndAlarm) {
    StoreFixture f;
    auto w = f.writer();
    ASSERT_TRUE(w->open());
    // The first list holds zero-based positions in the readings array and the second the matching
    // identities, whose numbers start at 1. Position 17 is therefore CH18.
    w->setLayout({0, 1, 17},
                 {identity(1, "X1", "Winding A"), identity(2, "X1", ""), identity(18, "X2", "Top oil")});
    // This is second 30 of its minute. With the gap, the 150 rows fall into four minutes of 30,
    // 60, 55 and 5 seconds, so partial minutes are covered as well as a full one.
    const std::int64_t t0 = 1799000010;
    std::vector<std::string> expected;
    std::map<std::int64_t, std::vector<std::pair<int, float>>> byMinute[3];
    for (int i = 0; i < 150; ++i) {
        const float a = 20.0f + 0.01f * float(i % 37);
        // Silent and unread seconds follow different cycles, 7 and 11, so they fall at changing
        // places within the minutes.
        const float b = i % 7 == 3 ? kChannelSilent : (i % 11 == 5 ? kNoReadingYet : 45.5f - 0.25f * float(i % 5));
        // The jump by more than 1200 degrees at row 100 falls inside a minute, so the change must
        // be stored in full.
        const float c = i < 100 ? -12.34f : 1234.56f;
        const std::int64_t t = t0 + i + (i >= 120 ? 5 : 0);  // a gap of five seconds
        w->addSecond(t, readingsOf({{0, a}, {1, b}, {17, c}}));
        expected.push_back("s " + std::to_string(t) + " CH1:" + cellOf(a) + " CH2:" + cellOf(b) +
                           " CH18:" + cellOf(c));
        const std::int64_t minute = t - t % 60;
        for (int k = 0; k < 3; ++k)
            byMinute[k][minute].emplace_back(int(t - minute), std::array{a, b, c}[k]);
        // Committing every ten seconds spreads a minute over several commits, and its one row must
        // still cover them all.
        if (i % 10 == 9) {
            ASSERT_EQ(w->commit(), HistoryWriter::Result::Ok);
        }
    }
    // Alarm times are in milliseconds, unlike the seconds of the rows, hence the factor of 1000.
    w->addAlarm({t0 * 1000 + 500, 0, identity(18, "X2", "Top oil"), 0, 1234.56f, 250.0f, 7, ""});
    ASSERT_EQ(w->commit(), HistoryWriter::Result::Ok);

    // The store is read while the writer still has it open. Write-ahead logging lets another
    // connection do that, and it sees what has been committed.
    const std::vector<std::string> lines = test::peekHistory(f.path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "journal wal");
    std::vector<std::string> seconds, minutes, channels, alarms;
    for (const std::string& l : lines) {
        if (l.rfind("s ", 0) == 0) seconds.push_back(l);
        if (l.rfind("m ", 0) == 0) minutes.push_back(l);
        if (l.rfind("channel ", 0) == 0) channels.push_back(l);
        if (l.rfind("a ", 0) == 0) alarms.push_back(l);
        // The reader reports its own trouble as lines starting with "error", which would otherwise
        // pass unnoticed among the other lines.
        EXPECT_EQ(l.rfind("error", 0), std::string::npos) << l;
    }
    EXPECT_EQ(seconds, expected);
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[2], "channel 3 18 1 Merrow 871|X2|18|Top oil|0");
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0], "a " + std::to_string(t0 * 1000 + 500) + " 0 CH18 0 1234.56");
    // Each minute: the count, min, max and mean of its readings, and the second of the max.
    std::vector<std::string> wantedMinutes;
    for (const auto& [minute, values] : byMinute[0]) {
        std::string line = "m " + std::to_string(minute);
        for (int k = 0; k < 3; ++k) {
            long count = 0, sum = 0, mn = 0, mx = 0;
            int maxAt = 0;
            for (const auto& [at, x] : byMinute[k].at(minute)) {
                // Silent and unread seconds are left out of the count as well as of the sum, so
                // they do not pull the mean down.
                if (historyStateOf(x) == HistoryState::Reading) {
                    // Working in whole hundredths keeps the sum exact and gives the same rounding
                    // as the stored values.
                    const long h = std::lround(double(x) * 100);
                    if (count == 0 || h < mn) mn = h;
                    // A strict comparison keeps the first of equal maxima. In the second minute,
                    // CH1 reaches 20.36 at seconds 6 and 43, and 6 is expected.
                    if (count == 0 || h > mx) {
                        mx = h;
                        maxAt = at;
                    }
                    sum += h;
                    ++count;
                }
            }
            char cell[96];
            std::snprintf(cell, sizeof cell, " CH%d:%ld/%.2f/%.2f/%.2f/%d", std::array{1, 2, 18}[k],
                          count, mn / 100.0, mx / 100.0,
                          double(std::lround(double(sum) / double(count))) / 100.0, maxAt);
            line += cell;
        }
        wantedMinutes.push_back(line);
    }
    EXPECT_EQ(minutes, wantedMinutes);
}

TEST(HistoryStoreTest, anotherInstrumentOrANewNameInTheSlotIsAnotherChannel) {
    StoreFixture f;
    auto w = f.writer();
    ASSERT_TRUE(w->open());
    const std::int64_t t0 = 1799000100;
    // The layout changes twice within three seconds of the same minute. Each row must stay with
    // the identity that was set when it was added, although the slot is the same.
    w->setLayout({0}, {identity(1, "X1", "Winding A")});
    w->addSecond(t0, readingsOf({{0, 21.0f}}));
    w->setLayout({0}, {identity(1, "X9", "Winding A")});  // another Instrument, same name
    w->addSecond(t0 + 1, readingsOf({{0, 88.0f}}));
    w->setLayout({0}, {identity(1, "X9", "Core")});  // renamed
    w->addSecond(t0 + 2, readingsOf({{0, 89.0f}}));
    ASSERT_EQ(w->commit(), HistoryWriter::Result::Ok);

    HistoryReader reader;
    ASSERT_TRUE(reader.open(f.path()));
    HistoryExportRequest request;
    request.from = t0;
    // The end of the range is exclusive: t0 + 3 takes in the seconds t0, t0 + 1 and t0 + 2, and
    // the export returns the number of rows, 3.
    request.to = t0 + 3;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    std::string error;
    ASSERT_EQ(writeHistoryCsv(reader, request, out, error), 3) << error;
    // With open_memstream, text and size are valid only after a flush or close. The buffer then
    // belongs to the caller, who must free it.
    std::fclose(out);
    std::stringstream csv(std::string(text, size));
    std::free(text);
    std::string header, a, b, c;
    std::getline(csv, header);
    std::getline(csv, a);
    std::getline(csv, b);
    std::getline(csv, c);
    // Two columns share the number and name, so the instrument in brackets tells them apart. The
    // renamed column is already distinct and goes without.
    EXPECT_EQ(header,
              "time,CH 1 Winding A (°C) [Merrow 871 X1],CH 1 Winding A (°C) [Merrow 871 X9],"
              "CH 1 Core (°C)");
    // The time is cut off before comparing because it depends on the time zone of the machine. In
    // each row, only the channel that was current has a value.
    EXPECT_EQ(a.substr(a.find(',')), ",21.00,,");
    EXPECT_EQ(b.substr(b.find(',')), ",,88.00,");
    EXPECT_EQ(c.substr(c.find(',')), ",,,89.00");
}

TEST(HistoryStoreTest, aMinuteBegunBeforeARestartKeepsItsFirstSeconds) {
    StoreFixture f;
    const std::int64_t minute = 1799000040 - 1799000040 % 60;
    // Each pass has its own writer, destroyed at the end of the pass. The second must take up what
    // the first stored for this minute; starting afresh it would give a count of 30 and a min of
    // 40.
    for (const auto& [first, last] : {std::pair{0, 29}, std::pair{30, 59}}) {
        auto w = f.writer();  // a new run of the program
        ASSERT_TRUE(w->open());
        w->setLayout({0}, {identity(1, "X1", "A")});
        for (int s = first; s <= last; ++s) w->addSecond(minute + s, readingsOf({{0, 10.0f + float(s)}}));
        ASSERT_EQ(w->commit(), HistoryWriter::Result::Ok);
    }
    const std::vector<std::string> lines = test::peekHistory(f.path());
    // 60 readings of 10..69: min 10, max 69 at second 59, mean 39.5.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "m " + std::to_string(minute) + " CH1:60/10.00/69.00/39.50/59"),
              lines.end())
        << ::testing::PrintToString(lines);
}

// The damage function gets the path of a store that does not exist yet and must leave a file there
// before the writer under test opens it.
struct DamageCase {
    const char* name;
    std::function<void(const std::string& path)> damage;
};

TEST(HistoryStoreTest, aDamagedOrForeignStoreIsMovedAsideAndANewOneStarted) {
    const std::vector<DamageCase> cases = {
        {"garbage", [](const std::string& p) { std::ofstream(p) << std::string(9000, 'x'); }},
        {"pages overwritten",
         [](const std::string& p) {
             {
                 // The inner block closes this writer before the file is overwritten, so it cannot
                 // write good pages back over the damage.
                 HistoryWriter w(p, [](const std::string&) {}, [] { return std::int64_t{0}; });
                 ASSERT_TRUE(w.open());
                 w.setLayout({0}, {identity(1, "X1", "A")});
                 for (int i = 0; i < 3000; ++i) w.addSecond(1799000000 + i, readingsOf({{0, float(i)}}));
                 ASSERT_EQ(w.commit(), HistoryWriter::Result::Ok);
                 // Without a checkpoint, recent pages could still be in the write-ahead log, and
                 // damage to the main file might not touch the data.
                 w.checkpoint();
             }
             std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
             // The first 8192 bytes stay intact, so the file still starts like a SQLite database
             // and its header alone does not give the damage away.
             for (int page = 2; page < 12; ++page) {
                 file.seekp(page * 4096 + 10);
                 file << std::string(3000, '\x7f');
             }
         }},
        {"another program's database",
         [](const std::string& p) {
             // This store is a valid database with a foreign table, so it must be recognized by
             // its contents. The case needs the sqlite3 command; without it no file appears and
             // the check that the file exists fails.
             std::system(("sqlite3 '" + p + "' 'CREATE TABLE notes(x); INSERT INTO notes VALUES(1);'")
                             .c_str());
         }},
    };
    for (const DamageCase& c : cases) {
        StoreFixture f;
        c.damage(f.path());
        ASSERT_TRUE(std::filesystem::exists(f.path())) << c.name;
        auto w = f.writer();
        ASSERT_TRUE(w->open()) << c.name;
        w->setLayout({0}, {identity(1, "X1", "A")});
        w->addSecond(1799000500, readingsOf({{0, 42.0f}}));
        // Whatever the damage was, the caller sees a store that opens and takes the new second.
        EXPECT_EQ(w->commit(), HistoryWriter::Result::Ok) << c.name;
        int aside = 0;
        for (const auto& e : std::filesystem::directory_iterator(f.dir.path())) {
            const std::string n = e.path().filename().string();
            // The damaged store may take its -wal file along under the same prefix, so that name
            // is not counted as a second store.
            if (n.rfind("history.sqlite.bad-", 0) == 0 && n.find("-wal") == std::string::npos) ++aside;
        }
        EXPECT_EQ(aside, 1) << c.name;
        // The move is reported exactly once, not again at the commit.
        ASSERT_EQ(f.said.size(), 1u) << c.name;
        EXPECT_NE(f.said[0].find("moved aside as history.sqlite.bad-"), std::string::npos)
            << f.said[0];
        const std::vector<std::string> lines = test::peekHistory(f.path());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "s 1799000500 CH1:42.00"), lines.end())
            << c.name;
    }
}

TEST(HistoryStoreTest, pruningKeepsTheConfiguredDaysAndTheSizeCapDropsTheOldestFirst) {
    StoreFixture f;
    auto w = f.writer();
    ASSERT_TRUE(w->open());
    std::vector<int> all(64);
    std::vector<ChannelIdentity> ids;
    for (int k = 0; k < 64; ++k) {
        all[static_cast<std::size_t>(k)] = k;
        ids.push_back(identity(k + 1, "X1", ""));
    }
    w->setLayout(all, ids);
    const std::int64_t now = 1799000000;
    std::array<float, 64> r{};
    // Three hours of seconds ten days ago, and four hours ending now, changing each second.
    for (const std::int64_t start : {now - 10 * 86400, now - 4 * 3600}) {
        for (int i = 0; i < 3 * 3600 + (start > now - 86400 ? 3600 : 0); ++i) {
            // Values differ between channels and run from 20.0 to 109.9, which makes the store
            // grow well past the cap used later.
            for (int k = 0; k < 64; ++k) r[static_cast<std::size_t>(k)] = 20.0f + float((i * 7 + k * 13) % 900) / 10.0f;
            w->addSecond(start + i, r);
            if (i % 600 == 599) {
                ASSERT_EQ(w->commit(), HistoryWriter::Result::Ok);
            }
        }
        ASSERT_EQ(w->commit(), HistoryWriter::Result::Ok);
    }
    HistoryConfig config;
    // Only the limit on recent days is changed. The ten-year default for minutes still covers data
    // ten days old.
    config.recentDays = 2;
    w->prune(now, config);
    HistoryReader reader;
    ASSERT_TRUE(reader.open(f.path()));
    std::int64_t first = 0, last = 0;
    ASSERT_TRUE(reader.span(HistoryTier::Second, first, last));
    EXPECT_EQ(first, now - 4 * 3600);
    ASSERT_TRUE(reader.span(HistoryTier::Minute, first, last));
    // now is 20 s into its minute, and ten days are a whole number of minutes, so the oldest
    // minute row starts 20 s before the oldest second did.
    EXPECT_EQ(first, (now - 10 * 86400) - (now - 10 * 86400) % 60) << "the minutes stay";

    // A cap below the size: the oldest hours of seconds go, the newest stay.
    const std::int64_t before = w->sizeBytes();
    config.maxSizeMb = 1;
    // At more than twice the cap, the store can meet it only by dropping a good part of its
    // seconds.
    ASSERT_GT(before, 2 * 1024 * 1024);
    w->prune(now, config);
    EXPECT_LE(w->sizeBytes(), 1024 * 1024);
    ASSERT_TRUE(reader.open(f.path()));
    ASSERT_TRUE(reader.span(HistoryTier::Second, first, last));
    EXPECT_GT(first, now - 4 * 3600);
    EXPECT_EQ(last, now - 1);
}

// --- the export ---

struct ArgumentCase {
    std::vector<std::string> args;
    const char* error;  // empty: accepted
};

TEST(HistoryExportTest, argumentsAreCheckedEachWithItsMessage) {
    // The seconds of a time and its zone are optional, but the time of day is not. A day that does
    // not exist, a range that runs backwards and an empty item in a list are refused, not
    // corrected.
    const std::vector<ArgumentCase> cases = {
        {{"--from", "2027-01-04T02:00", "--to", "2027-01-04T04:00"}, ""},
        {{"--from", "2027-01-04T02:00:30Z", "--to", "2027-01-04T04:00+01:00", "--resolution",
          "1min", "--channels", "1-8,12"},
         ""},
        {{"--from", "2027-01-04T02:00"}, "needs --from and --to"},
        {{"--from", "2027-01-04", "--to", "2027-01-04T04:00"}, "is not a time"},
        {{"--from", "2027-02-30T02:00", "--to", "2027-03-04T04:00"}, "is not a time"},
        {{"--from", "2027-01-04T02:00", "--to", "2027-01-04T01:00"}, "later than --from"},
        {{"--from", "2027-01-04T02:00", "--to", "2027-01-04T04:00", "--resolution", "5s"},
         "neither 1s nor 1min"},
        {{"--from", "2027-01-04T02:00", "--to", "2027-01-04T04:00", "--channels", "8-1"},
         "is not a list of channels"},
        {{"--from", "2027-01-04T02:00", "--to", "2027-01-04T04:00", "--channels", "1,,2"},
         "is not a list of channels"},
        {{"--from", "2027-01-04T02:00", "--to", "2027-01-04T04:00", "--channels"}, "needs a value"},
        {{"--from", "2027-01-04T02:00", "--to", "2027-01-04T04:00", "--format", "x"},
         "unknown argument"},
    };
    for (const ArgumentCase& c : cases) {
        std::string error;
        const auto r = parseHistoryExportArguments(c.args, error);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(r.has_value()) << error;
        } else {
            // args[1] is the value after the first option; it only names the case in the failure
            // output.
            EXPECT_FALSE(r.has_value()) << c.args[1];
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    std::string error;
    const auto r = parseHistoryExportArguments(cases[1].args, error);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->from, 1799028030);  // 2027-01-04T02:00:30Z
    // 04:00 at +01:00 is 03:00 UTC. Both ends become absolute times, so each may be given in its
    // own zone.
    EXPECT_EQ(r->to, 1799031600);    // 2027-01-04T03:00Z
    EXPECT_EQ(r->tier, HistoryTier::Minute);
    EXPECT_TRUE(r->wants(12));
    EXPECT_TRUE(r->wants(1));
    // The list "1-8,12" includes both ends of its range, and 9 falls between the two items.
    EXPECT_FALSE(r->wants(9));
}

TEST(HistoryExportTest, csvHasLocalTimesWithOffsetEmptyCellsForStatesAndMinuteColumns) {
    const char* oldTz = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // run.
    const std::string saved = oldTz != nullptr ? oldTz : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    StoreFixture f;
    auto w = f.writer();
    ASSERT_TRUE(w->open());
    // The comma in the first name forces the header to quote that cell; the second channel has no
    // name.
    w->setLayout({0, 1}, {identity(1, "X1", "Top, oil"), identity(2, "X1", "")});
    const std::int64_t t0 = 1799024400;  // 2027-01-04T02:00:00+01:00
    for (int i = 0; i < 125; ++i)
        w->addSecond(t0 + i, readingsOf({{0, 60.0f + float(i % 60)}, {1, i == 1 ? kChannelSilent : 5.5f}}));
    ASSERT_EQ(w->commit(), HistoryWriter::Result::Ok);
    HistoryReader reader;
    ASSERT_TRUE(reader.open(f.path()));
    // Runs one export into memory and returns its lines, the header first. It uses EXPECT because
    // ASSERT returns without a value and cannot be used in a lambda that returns one.
    const auto run = [&](HistoryExportRequest request) {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = ::open_memstream(&text, &size);
        std::string error;
        EXPECT_GE(writeHistoryCsv(reader, request, out, error), 0) << error;
        std::fclose(out);
        std::vector<std::string> lines;
        std::stringstream s(std::string(text, size));
        std::free(text);
        for (std::string l; std::getline(s, l);) lines.push_back(l);
        return lines;
    };
    HistoryExportRequest seconds;
    seconds.from = t0;
    seconds.to = t0 + 3;
    const auto s = run(seconds);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], "time,\"CH 1 Top, oil (°C)\",CH 2 (°C)");
    EXPECT_EQ(s[1], "2027-01-04T02:00:00+01:00,60.00,5.50");
    // A silent second keeps its row and comma but leaves the cell empty, so it cannot be mistaken
    // for a reading of 0.
    EXPECT_EQ(s[2], "2027-01-04T02:00:01+01:00,61.00,");
    EXPECT_EQ(s[3], "2027-01-04T02:00:02+01:00,62.00,5.50");

    HistoryExportRequest minutes;
    minutes.from = t0;
    // 125 seconds fill two minutes and five seconds of a third. The range of 180 s takes in that
    // partial minute, giving a header and three rows.
    minutes.to = t0 + 180;
    minutes.tier = HistoryTier::Minute;
    // The range from 1 to 1 leaves channel 2 out of the header and the rows.
    minutes.channels = {{1, 1}};
    const auto m = run(minutes);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0], "time,\"CH 1 Top, oil (°C)\",\"CH 1 Top, oil (°C)_min\",\"CH 1 Top, oil (°C)_max\"");
    // The columns are mean, min and max. Seconds 0 to 59 hold 60 to 119, whose mean is 89.5; the
    // five seconds of the last minute hold 60 to 64, with a mean of 62.
    EXPECT_EQ(m[1], "2027-01-04T02:00:00+01:00,89.50,60.00,119.00");
    EXPECT_EQ(m[3], "2027-01-04T02:02:00+01:00,62.00,60.00,64.00");
    // An unset TZ must be unset again: an empty value would mean UTC instead of the system's zone,
    // and later tests in this process would see it.
    if (oldTz != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// --- the outlet on the feed ---

TEST(StationHistoryTest, recordsEachWholeSecondOfAcquisitionAndTheAlarmTransitions) {
    test::AlarmRig rig;
    // The ticks' wall clock is the station's (the history prunes by it), on a whole second.
    rig.wallMs = rig.clock.wallClockMs() / 1000 * 1000;
    StationHistory history(rig.station, rig.clock);
    // The history is set up before acquisition starts, so the first tick is already recorded.
    history.loadAndApply();
    rig.start();
    // 3.5 s at ten ticks a second; channel 3 crosses its 250-degree limit and comes back.
    for (int i = 0; i < 35; ++i) {
        // The high values run from tick 12 to tick 24. Both changes fall between recorded ticks,
        // so the alarm rows show that transitions are stored when they happen, not only on whole
        // seconds.
        const float v = i >= 12 && i < 25 ? 300.0f : 40.0f + float(i);
        rig.tick({{0, 20.0f + float(i) / 10.0f}, {2, v}, {3, i < 5 ? kNoReadingYet : 30.0f}});
    }
    rig.stop();
    // Rows are written away from the caller, so the test waits for them before it reads the store;
    // 5 s is an upper limit, not a fixed pause.
    ASSERT_TRUE(history.flush(5s));
    history.shutdown(5s);

    const std::vector<std::string> lines = test::peekHistory(rig.dataDir.folder() + "history.sqlite");
    std::vector<std::string> seconds, alarms;
    for (const std::string& l : lines) {
        if (l.rfind("s ", 0) == 0) seconds.push_back(l);
        if (l.rfind("a ", 0) == 0) alarms.push_back(l);
    }
    // The first tick of each whole second: ticks 0 (second 0 ends at tick 9), 10, 20, 30.
    const std::int64_t first = (rig.clock.wallClockMs() / 1000 * 1000 + 100) / 1000;
    ASSERT_EQ(seconds.size(), 4u) << ::testing::PrintToString(lines);
    // Ticks are 100 ms apart and tick 0 is at 100 ms, so tick 9 is at 1000 ms and is the first of
    // second 1. This gives ticks 0, 9, 19 and 29; the last tick, 34, is at 3500 ms and opens no
    // fifth second.
    const auto tickOf = [&](std::size_t n) { return n == 0 ? 0 : int(n) * 10 - 1; };
    for (std::size_t n = 0; n < seconds.size(); ++n) {
        const int i = tickOf(n);
        // This repeats the wave sent above: 49 at tick 9, 300 at tick 19 and 69 at tick 29.
        const float v = i >= 12 && i < 25 ? 300.0f : 40.0f + float(i);
        EXPECT_EQ(seconds[n], "s " + std::to_string(first + std::int64_t(n)) + " CH1:" +
                                  cellOf(20.0f + float(i) / 10.0f) + " CH2:20.00 CH3:" + cellOf(v) +
                                  " CH4:" + cellOf(i < 5 ? kNoReadingYet : 30.0f))
            << n;
    }
    // The first row, with code 0, is the alarm being raised with the value that crossed the limit.
    // The second, with code 1, is its end; the value there is not compared.
    ASSERT_EQ(alarms.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_NE(alarms[0].find(" 0 CH3 0 300.00"), std::string::npos) << alarms[0];
    EXPECT_NE(alarms[1].find(" 1 CH3 0 "), std::string::npos) << alarms[1];
}

TEST(StationHistoryTest, theEndWaitsABoundedTimeThenDropsWhatIsLeftAndSaysHowMuch) {
    test::AlarmRig rig;
    rig.wallMs = rig.clock.wallClockMs() / 1000 * 1000;
    StationHistory history(rig.station, rig.clock);
    history.loadAndApply();
    rig.start();
    for (int i = 0; i < 20; ++i) rig.tick({});
    // Everything so far must be in the store before it is locked, otherwise the count of lost
    // seconds below would include these rows too.
    ASSERT_TRUE(history.flush(5s));
    // Another program holds the store: the history's next write waits for it.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(history.storePath().c_str(), &holder), SQLITE_OK);
    // An exclusive transaction keeps other connections from writing until it ends, so the history
    // cannot commit while it is open.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // These are ticks 20 to 49. New seconds begin at ticks 29, 39 and 49, which makes the 3
    // seconds expected as lost.
    for (int i = 0; i < 30; ++i) rig.tick({});
    rig.stop();
    // The lock outlasts the 100 ms allowed, so shutdown must give up and return how many seconds
    // it dropped.
    EXPECT_EQ(history.shutdown(100ms), 3u);
    EXPECT_EQ(rig.eventLines("Station history: 3 s not written at the end"), 1)
        << rig.view.eventLogBox;
    // The lock is released only after shutdown has returned, so the three seconds had no chance to
    // be written in the meantime.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}

}  // namespace
}  // namespace tvx
