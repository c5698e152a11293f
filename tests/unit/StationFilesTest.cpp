// The station's own files read back whatever stands in their place, the INI text they share
// (checked against Qt's QSettings as an independent writer and reader), the lock that keeps
// one program per data folder, and the clean-up after a save that a kill cut short.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <filesystem>
#include <fstream>

#include "BadInputs.h"
#include "TempDir.h"
#include "alarms/AlarmConfig.h"
#include "hotplug/StationConfig.h"
#include "model/Records.h"
#include "platform/FolderLock.h"
#include "platform/IniText.h"
#include "platform/PortMap.h"
#include "platform/SafeFile.h"
#include "publish/PublishingConfig.h"
#include "review/ChannelColors.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;

// The cases expect quoted values to have their escapes decoded, a name inside brackets to be
// trimmed, and a repeated key to keep its last value. So "[ channel12 ]" is found as "channel12",
// and host, set twice under [mqtt], reads "second wins".
TEST(IniTextTest, readsSectionsKeysAndValuesAsWritten) {
    // The C++ literal is escaped once more than the text the parser sees: the bell line arrives as
    // "\x07x" in quotes. Its hex escape has to stop at the second x, which is no hex digit, and so
    // gives the bell character followed by a plain x.
    const IniText ini = IniText::parse(
        "; a comment\n"
        "top=before any section\n"
        "[mqtt]\r\n"
        "  host = broker.example  \n"
        "# another comment\n"
        "station=\"Hall 2, T12\"\n"
        "path=\"C:\\\\logs\\\\a \\\"b\\\"\\n\"\n"
        "bell=\"\\x07x\"\n"
        "no equals sign\n"
        "=no key\n"
        "host=second wins\n"
        "[ channel12 ]\n"
        "delay=3\n"
        "[broken\n"
        "delay=4\n");
    const struct {
        const char* section;
        const char* key;
        // An empty optional means the key is absent, which is a different answer from a key whose
        // value is an empty string.
        std::optional<std::string> value;
    } cases[] = {
        {"", "top", "before any section"},
        {"mqtt", "host", "second wins"},
        {"mqtt", "station", "Hall 2, T12"},
        {"mqtt", "path", "C:\\logs\\a \"b\"\n"},
        {"mqtt", "bell", "\ax"},
        {"channel12", "delay", "4"},  // "[broken" is no section: its line belongs to the last
        {"mqtt", "no equals sign", std::nullopt},
        {"mqtt", "", std::nullopt},
        {"other", "host", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.value(c.section, c.key), c.value);
    }
    // Sections come in the order they first appear. The empty name stands for keys written before
    // any header, and the unclosed "[broken" must add no entry.
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"", "mqtt", "channel12"}));
}

// Each value makes three trips: written and read by IniText, written by IniText and read by
// QSettings, and written by QSettings and read by IniText. An error that IniText's writer and
// reader share would cancel out in the first trip, but shows in one of the other two.
TEST(IniTextTest, valuesRoundTripThroughItselfAndThroughQSettings) {
    // Each value holds something that could be mistaken for INI syntax or lost on the way. "a,b"
    // is one: QSettings takes an unquoted comma as a list separator, and toString() on such a list
    // would not give the text back.
    const std::vector<std::string> values = {
        "plain",       "",          " leading and trailing ", "a,b",      "semi;colon", "#hash",
        "x=y",         "\"quoted\"", "back\\slash",           "two\nlines", "tab\there",
        "Grüße 温度", "[not a section]"};
    IniText mine;
    for (std::size_t i = 0; i < values.size(); ++i)
        mine.set("s", "k" + std::to_string(i), values[i]);
    const IniText back = IniText::parse(mine.text());
    test::TempDir dir;
    const std::string ours = dir.folder() + "ours.ini";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // QSettings opens the same file.
    std::ofstream(ours) << mine.text();
    QSettings qtReads(QString::fromStdString(ours), QSettings::IniFormat);
    // QSettings as the writer, this parser as the reader.
    const std::string theirs = dir.folder() + "theirs.ini";
    {
        // QSettings writes its pending changes at the latest when it is destroyed, so this block
        // has to end before theirs.ini is read back.
        QSettings qtWrites(QString::fromStdString(theirs), QSettings::IniFormat);
        for (std::size_t i = 0; i < values.size(); ++i)
            qtWrites.setValue(QString::fromStdString("s/k" + std::to_string(i)),
                              QString::fromStdString(values[i]));
    }
    const IniText fromQt = IniText::parse(dir.read("theirs.ini"));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string key = "k" + std::to_string(i);
        SCOPED_TRACE(values[i]);
        EXPECT_EQ(back.value("s", key), values[i]);
        EXPECT_EQ(qtReads.value(QString::fromStdString("s/" + key)).toString().toStdString(),
                  values[i]);
        EXPECT_EQ(fromQt.value("s", key), values[i]);
    }
}

// Each file the station reads, and what its loader tells when something else stands there.
struct StationInput {
    const char* file;
    // Loads the file from the given folder, checks on the way that the result holds the defaults,
    // and returns the problem lines. The folder must end with a separator, because file names are
    // appended to it directly.
    std::function<std::vector<std::string>(const std::string& folder)> load;
};

// The loaders report problems in different ways, through an out parameter, a field or a method,
// and the lambdas bring them to one shape. They use EXPECT because ASSERT needs a function
// returning void.
std::vector<StationInput> stationInputs() {
    return {
        {"publishing.conf",
         [](const std::string& folder) {
             std::vector<std::string> problems;
             const PublishingConfig c = PublishingConfig::load(folder, &problems);
             EXPECT_FALSE(c.enabled);
             return problems;
         }},
        {"alarms.conf",
         [](const std::string& folder) {
             std::vector<std::string> problems;
             EXPECT_EQ(AlarmConfig::load(folder, &problems), AlarmConfig{});
             return problems;
         }},
        {"station.conf",
         [](const std::string& folder) {
             StationConfig c = StationConfig::load(folder);
             EXPECT_EQ(c.rescanInterval, StationConfig::kDefaultRescanInterval);
             return c.problems;
         }},
        {"ports.conf",
         [](const std::string& folder) {
             const PortMap map = PortMap::load(folder, folder + "no-dev");
             EXPECT_TRUE(map.ports().empty()) << "no port is taken on a guess";
             return map.problems();
         }},
    };
}

TEST(StationInputsTest, whatIsNotAFileGivesTheDefaultsAndOneLineNamingItWithoutWaiting) {
    // Counts the cases that ran to their end, so that an emptied table cannot let the test pass
    // without checking anything.
    int tried = 0;
    for (const StationInput& input : stationInputs()) {
        for (const test::BadInput bad : test::kBadInputs) {
            SCOPED_TRACE(std::string(input.file) + " as " + test::badInputName(bad));
            test::TempDir dir;
            test::placeBadInput(dir.folder() + input.file, bad);
            const std::vector<std::string> problems = input.load(dir.folder());
            // Stops the test here if the list is empty, since the next check reads problems[0].
            ASSERT_EQ(problems.size(), 1u);
            // rfind with position 0 can only match at the very start, so a result of 0 means the
            // line begins with this text; whatever follows it is left open.
            EXPECT_EQ(problems[0].rfind(std::string(input.file) + " is " + test::badInputKind(bad) +
                                            ", not a file",
                                        0),
                      0u)
                << problems[0];
            ++tried;
        }
        // Too large to be one: not read at all.
        test::TempDir dir;
        // The comma expression first creates an empty file through a temporary stream, then yields
        // its path, and resize_file stretches that file to 8 MiB.
        fs::resize_file((std::ofstream(dir.folder() + input.file), dir.folder() + input.file),
                        8 * 1024 * 1024);
        const std::vector<std::string> problems = input.load(dir.folder());
        ASSERT_EQ(problems.size(), 1u) << input.file;
        EXPECT_NE(problems[0].find("larger than"), std::string::npos) << problems[0];
        ++tried;
    }
    // Four inputs, each with four bad kinds and one oversized file: 4 * (4 + 1) = 20. The number
    // has to change with either table.
    EXPECT_EQ(tried, 20);
}

// Each file holds one unusable value of 10000 characters. The problem line must stay under 400
// bytes yet still give the full length, and the loaders again check that the defaults stand.
TEST(StationInputsTest, longValuesAreCutInTheirEventLines) {
    const std::string huge(10000, 'v');
    const std::pair<const char*, std::string> files[] = {
        {"publishing.conf", "[mqtt]\nport=" + huge + "\n"},
        {"alarms.conf", "[alarms]\ndelay=" + huge + "\n"},
        {"station.conf", "[station]\nrescan_interval=" + huge + "\n"},
        {"ports.conf", huge + "\n"},
    };
    const std::vector<StationInput> inputs = stationInputs();
    for (const auto& [file, text] : files) {
        SCOPED_TRACE(file);
        test::TempDir dir;
        dir.write(file, text);
        // A lambda cannot capture a structured binding before C++20, hence the copy. Being a
        // std::string, it also makes the search compare text and not pointers.
        const std::string name = file;
        const auto input = std::find_if(inputs.begin(), inputs.end(), [&](const StationInput& i) {
            return i.file == name;
        });
        const std::vector<std::string> problems = input->load(dir.folder());
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_LT(problems[0].size(), 400u);
        EXPECT_NE(problems[0].find("(10000 characters)"), std::string::npos) << problems[0];
    }
}

// Channels count from 1 here while Color counts from 0, so channel 3 reads Color[2].
TEST(StationInputsTest, theReviewTakesColoursOnlyFromAWholeInstrumentFile) {
    test::TempDir dir;
    InstrumentRecords records;
    ResetDevFile(records, 0);
    records.devFile[0].Color[2] = 0x123456;
    // The instrument file is the raw bytes of one DevFile, so a whole one is exactly
    // sizeof(DevFile) long.
    const std::string whole(reinterpret_cast<const char*>(&records.devFile[0]), sizeof(DevFile));
    // No file called NONE exists, so this is the colour given for a missing file, and every
    // unusable file below must give the same.
    const std::uint32_t fallback = reviewChannelColor(dir.folder(), "NONE", 3);
    dir.write("GOOD", whole);
    EXPECT_EQ(reviewChannelColor(dir.folder(), "GOOD", 3), 0x123456u);
    dir.write("SHORT", whole.substr(0, 100));
    EXPECT_EQ(reviewChannelColor(dir.folder(), "SHORT", 3), fallback);
    for (const test::BadInput bad : test::kBadInputs) {
        SCOPED_TRACE(test::badInputName(bad));
        test::placeBadInput(dir.folder() + "ODD", bad);
        EXPECT_EQ(reviewChannelColor(dir.folder(), "ODD", 3), fallback);
    }
}

// A save changes its own keys and carries over the unknown key and the unknown section. The second
// half puts a directory where the file belongs, so that the save cannot succeed.
TEST(StationInputsTest, aSaveKeepsWhatElseTheFileHoldsAndAFailedOneSaysWhy) {
    test::TempDir dir;
    dir.write("publishing.conf", "[mqtt]\nhost=old\nfuture_key=1\n[later]\nx=2\n");
    PublishingConfig c = PublishingConfig::defaults();
    c.host = "new";
    ASSERT_TRUE(c.save(dir.folder()));
    const IniText saved = IniText::parse(dir.read("publishing.conf"));
    EXPECT_EQ(saved.value("mqtt", "host"), "new");
    EXPECT_EQ(saved.value("mqtt", "future_key"), "1");
    EXPECT_EQ(saved.value("later", "x"), "2");

    for (const char* file : {"publishing.conf", "alarms.conf"}) {
        SCOPED_TRACE(file);
        // alarms.conf has not been written at this point; remove() then just returns false, so
        // both names can take the same path.
        fs::remove(dir.path() / file);
        fs::create_directory(dir.path() / file);
        std::string why;
        const bool ok = std::string(file) == "alarms.conf" ? AlarmConfig{}.save(dir.folder(), &why)
                                                           : c.save(dir.folder(), &why);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(why.empty());
        EXPECT_TRUE(fs::is_directory(dir.path() / file));
    }
    // The two entries are the directories made above. A temporary file left by either failed save
    // would be a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2) << "no temporary file left";
}

TEST(FolderLockTest, oneHolderAtATimeAndTheSecondLearnsWho) {
    test::TempDir dir;
    EXPECT_FALSE(FolderLock::heldElsewhere(dir.folder()));
    {
        const FolderLock first = FolderLock::take(dir.folder());
        ASSERT_EQ(first.state(), FolderLock::State::Held);
        // The holder writes its process number and a newline into the lock file, which is where a
        // second program can learn who is running.
        EXPECT_EQ(dir.read(kFolderLockFileName), std::to_string(::getpid()) + "\n");
        // Another open of the file is another holder, as another process would be.
        const FolderLock second = FolderLock::take(dir.folder());
        EXPECT_EQ(second.state(), FolderLock::State::HeldElsewhere);
        EXPECT_EQ(second.holder(), ::getpid());
        EXPECT_EQ(second.alreadyRunningText(),
                  "Termivox is already running (process " + std::to_string(::getpid()) + ")");
        // This is true even though the holder is this very process: what counts is the other open
        // of the file, not the process number.
        EXPECT_TRUE(FolderLock::heldElsewhere(dir.folder()));
        EXPECT_EQ(dir.read(kFolderLockFileName), std::to_string(::getpid()) + "\n")
            << "the second leaves the file as it is";
    }
    // Both locks went out of scope with the block, and that alone must free the folder for the
    // next take.
    EXPECT_FALSE(FolderLock::heldElsewhere(dir.folder()));
    EXPECT_EQ(FolderLock::take(dir.folder()).state(), FolderLock::State::Held);
}

// A name goes only if it has something before ".tmp-" and then two numbers joined by a dash.
// "a.tmp-12" lacks the second number, "a.tmp-12-x" has a letter there, and ".tmp-1-2" has nothing
// in front.
TEST(SafeFileCleanUpTest, onlyTheTemporaryFilesOfCutSavesGo) {
    test::TempDir dir;
    const std::pair<const char*, bool> names[] = {
        {"Termivox153.dat.tmp-4242-17", true},
        {"SN-1.tmp-1-0", true},
        {"Termivox153.dat", false},
        {"notes.tmp-", false},
        {"a.tmp-12", false},
        {"a.tmp-12-x", false},
        {".tmp-1-2", false},
        {"system.log", false},
    };
    for (const auto& [name, goes] : names) dir.write(name, "x");
    // The name fits the pattern, but it is a directory, so it must stay and must not be counted in
    // the 2 below.
    fs::create_directory(dir.path() / "folder.tmp-1-2");
    EXPECT_EQ(removeStaleTemporaryFiles(dir.folder()), 2);
    for (const auto& [name, goes] : names) EXPECT_EQ(fs::exists(dir.path() / name), !goes) << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.tmp-1-2"));
}

}  // namespace
}  // namespace tvx
