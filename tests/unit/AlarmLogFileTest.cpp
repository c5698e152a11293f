// The alarm log file against real faults: a file that cannot grow by a whole line, a
// rotation that cannot rename, a small tmpfs filled and freed.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SmallTmpfs.h"
#include "TempDir.h"
#include "alarms/AlarmLogFile.h"

namespace tvx {
namespace {

// Every line of `text` is one whole line of the file: it ends in a line feed and holds one
// event text of the form the test wrote ("alarm <n>").
void expectWholeLines(const std::string& text) {
    ASSERT_TRUE(text.empty() || text.back() == '\n') << text;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(std::count(line.begin(), line.end(), ':'), 2) << line;  // one time of day
        EXPECT_EQ(line.find("alarm "), line.rfind("alarm ")) << "two lines merged: " << line;
    }
}

struct AlarmLogRig {
    explicit AlarmLogRig(std::filesystem::path where,
                         std::int64_t maxBytes = AlarmLogFile::kMaxBytes)
        : path(std::move(where)),
          file([this] { return path.string(); },
               [this](const std::string& line) { problems.push_back(line); }, maxBytes) {}
    bool add(int n) { return file.append(1767225600000 + n * 1000, "alarm " + std::to_string(n)); }

    std::filesystem::path path;
    std::vector<std::string> problems;
    AlarmLogFile file;
};

TEST(AlarmLogFileTest, aLineThatDoesNotFitIsCutBackAndTheNextOneIsWhole) {
    test::TempDir dir;
    AlarmLogRig rig(dir.path() / "alarms.log");
    ASSERT_TRUE(rig.add(1));
    const std::string before = test::fileText(rig.path);
    // From now on the file can grow by a few bytes only: the next line gets part of itself
    // in, then fails.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = before.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_FALSE(rig.add(2));
    EXPECT_FALSE(rig.add(3));
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(test::fileText(rig.path), before) << "nothing of the lines that did not fit";
    ASSERT_TRUE(rig.add(4));
    expectWholeLines(test::fileText(rig.path));
    ASSERT_EQ(rig.problems.size(), 2u);
    EXPECT_EQ(rig.problems[0], "Alarm log " + rig.path.string() +
                                   " cannot be written (File too large); alarms are still listed "
                                   "and notified");
    EXPECT_EQ(rig.problems[1], "Alarm log " + rig.path.string() + " is written again");
}

TEST(AlarmLogFileTest, aRotationThatCannotRenameIsSaidOnceAndTheFileGoesOn) {
    test::TempDir dir;
    AlarmLogRig rig(dir.path() / "alarms.log", 100);
    // alarms.log.1 is a folder with a file in it: the rename fails.
    std::filesystem::create_directories(dir.path() / "alarms.log.1");
    std::ofstream(dir.path() / "alarms.log.1" / "keep") << "x";
    for (int n = 1; n <= 12; ++n) ASSERT_TRUE(rig.add(n)) << n;
    ASSERT_EQ(rig.problems.size(), 1u);
    EXPECT_NE(rig.problems[0].find(" could not be renamed to " + rig.path.string() +
                                   ".1 (Is a directory); it goes on growing"),
              std::string::npos)
        << rig.problems[0];
    const std::string text = test::fileText(rig.path);
    expectWholeLines(text);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
    // Once it can be renamed, the rotation works again.
    std::filesystem::remove_all(dir.path() / "alarms.log.1");
    ASSERT_TRUE(rig.add(13));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "alarms.log.1"));
    EXPECT_EQ(rig.problems.size(), 1u);
}

TEST(AlarmLogFileTest, aFullSmallFileSystemIsSaidAndFreedSpaceTakesWholeLinesAgain) {
    test::TempDir dir;
    test::SmallTmpfs fs(dir.path() / "mnt", 64);
    if (!fs.mounted()) GTEST_SKIP() << "no small tmpfs for this test: " << fs.why();
    AlarmLogRig rig(fs.path() / "alarms.log");
    ASSERT_TRUE(rig.add(1));
    fs.fill();
    // The file's last page still takes lines; then the disk is full.
    int n = 2;
    while (n < 1000 && rig.add(n)) ++n;
    EXPECT_FALSE(rig.add(++n));
    fs.free();
    ASSERT_TRUE(rig.add(++n));
    expectWholeLines(test::fileText(rig.path));
    ASSERT_GE(rig.problems.size(), 2u);
    EXPECT_NE(rig.problems[0].find("cannot be written (the disk is full)"), std::string::npos)
        << rig.problems[0];
    EXPECT_EQ(rig.problems.back(), "Alarm log " + rig.path.string() + " is written again");
}

}  // namespace
}  // namespace tvx
