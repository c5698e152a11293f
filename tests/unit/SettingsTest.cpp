// The settings file: defaults, byte layout, damaged files, an unavailable folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "BadInputs.h"
#include "TempDir.h"
#include "model/EventSink.h"
#include "model/Settings.h"
#include "testkit/ScriptedDialogs.h"

namespace tvx {
namespace {

// The bytes are copied with memcpy because a field inside the string need not be aligned for T.
// There is no bounds check, so offset + sizeof(T) must lie within the string; check the file's
// size first.
template <typename T>
T at(const std::string& bytes, std::size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// googletest builds a new fixture for each test, so the folder, the flag and the recorded dialog
// calls start fresh each time.
class SettingsTest : public ::testing::Test {
  protected:
    Settings make() {
        // The folder comes from a callback that reads `available` when it is called, so a test can
        // take the folder away by clearing the flag. It captures `this`, so a Settings made here
        // must not outlive the fixture.
        return Settings(dialogs, [this]() -> std::optional<std::string> {
            if (!available) return std::nullopt;
            return dir.folder();
        });
    }
    test::TempDir dir;
    bool available = true;
    ScriptedDialogs dialogs;
};

TEST_F(SettingsTest, firstStartGivesTheDefaultsAndTheSavedFileHoldsThemAtTheirOffsets) {
    Settings s = make();
    // With no file yet, loading returns -1 and still leaves usable defaults; 0 is kept for a file
    // that was accepted.
    EXPECT_EQ(s.LoadSettings(), -1);
    EXPECT_EQ(s.DataFolder, dir.folder());
    EXPECT_EQ(s.LogTargetPath, "");
    EXPECT_EQ(s.SaveSettings(), 0);

    const std::string f = dir.read("Termivox153.dat");
    // An ASSERT rather than an EXPECT, because the checks below read at fixed offsets and would
    // run past the end of a shorter string.
    ASSERT_EQ(f.size(), 1388u);
    EXPECT_EQ(f.substr(0, 1), std::string(1, '\0'));
    EXPECT_STREQ(f.data() + 260, ".\\logDDE.xls");
    EXPECT_STREQ(f.data() + 520, "/usr/bin/soffice");
    EXPECT_EQ(f[1040], 'R');
    EXPECT_EQ(f[1041], 'C');
    EXPECT_EQ(at<float>(f, 1056), 1.0f);
    EXPECT_EQ(at<float>(f, 1060), 5.0f);
    EXPECT_EQ(at<float>(f, 1064), 150.0f);
    EXPECT_EQ(at<float>(f, 1068), 0.0f);
    EXPECT_EQ(at<float>(f, 1072), 150.0f);
    EXPECT_EQ(at<float>(f, 1080), 150.0f);
    // These are 64 four-byte integers, the first at 1100 and the last at 1100 + 4 * 63 = 1352.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(at<std::int32_t>(f, 1100 + 4 * i), 0);
    EXPECT_EQ(at<std::int32_t>(f, 1360), 0);
}

// The inner block destroys the first Settings before the second is made, so the values checked at
// the end can only have come from the file. Floats are compared exactly because they must come
// back unchanged.
TEST_F(SettingsTest, recordAndTargetPathSurviveARestart) {
    {
        Settings s = make();
        s.LoadSettings();
        s.record.LogInterval = 1.4f;
        s.record.ExcludedPorts[4] = 1;
        s.record.LogFormat = LogFormat::Xlsx;
        s.record.TrendMin = -20.0f;
        s.setLogTargetPath("/data/plant/winding.tem");
        s.SaveSettings();
    }
    // The target path follows the fixed 1388 bytes without a length or a closing NUL:
    // "/data/plant/winding.tem" adds exactly its 23 characters.
    EXPECT_EQ(dir.read("Termivox153.dat").size(), 1388u + 23u);
    Settings s = make();
    EXPECT_EQ(s.LoadSettings(), 0);
    EXPECT_EQ(s.record.LogInterval, 1.4f);
    EXPECT_EQ(s.record.ExcludedPorts[4], 1);
    EXPECT_EQ(s.record.LogFormat, LogFormat::Xlsx);
    EXPECT_EQ(s.record.TrendMin, -20.0f);
    EXPECT_EQ(s.LogTargetPath, "/data/plant/winding.tem");
}

// Numbers 3 and -1 match no named format. They must load without error, count as no spreadsheet
// and be written back unchanged, so saving does not alter a value the program does not know.
TEST_F(SettingsTest, logFormatsAreStoredAsTheirNumbersAndANumberOfNoFormatIsKeptAsRead) {
    const struct {
        std::int32_t stored;
        LogFormat format;
        bool spreadsheet;
    } cases[] = {{0, LogFormat::Text, false},
                 {1, LogFormat::Xls, true},
                 {2, LogFormat::Xlsx, true},
                 {3, static_cast<LogFormat>(3), false},
                 {-1, static_cast<LogFormat>(-1), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        std::string bytes(1388, '\0');
        std::memcpy(bytes.data() + 1360, &c.stored, sizeof c.stored);
        dir.write("Termivox153.dat", bytes);
        Settings s = make();
        ASSERT_EQ(s.LoadSettings(), 0);
        EXPECT_EQ(s.record.LogFormat, c.format);
        EXPECT_EQ(isSpreadsheetFormat(s.record.LogFormat), c.spreadsheet);
        ASSERT_EQ(s.SaveSettings(), 0);
        EXPECT_EQ(at<std::int32_t>(dir.read("Termivox153.dat"), 1360), c.stored);
    }
}

TEST_F(SettingsTest, aFileOfAWrongSizeGivesTheDefaultsAndIsKeptAside) {
    Settings good = make();
    good.LoadSettings();
    // Differs from the default 5.0, so a value taken over from the cut file could not pass for the
    // default.
    good.record.LogInterval = 0.5f;
    good.SaveSettings();
    const std::string full = dir.read("Termivox153.dat");
    ASSERT_EQ(full.size(), 1388u);

    // Sizes on both sides of the accepted range. 1062 falls inside the float stored at 1060 to
    // 1063. The longest accepted file is 1388 + 2047 = 3435 bytes, and the last case has 3436, one
    // too many.
    const struct {
        const char* what;
        std::string bytes;
        const char* size;
    } cases[] = {
        {"empty", "", "has 0 bytes"},
        {"cut inside LogInterval", full.substr(0, 1062), "has 1062 bytes"},
        {"a path longer than the program writes", full + std::string(2048, 'p'),
         "has more than 3435 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round leaves a file that was set aside, which would spoil the next round's count.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove(e.path());
        dir.write("Termivox153.dat", c.bytes);
        Settings s = make();
        EXPECT_EQ(s.LoadSettings(), -1);
        EXPECT_EQ(s.record.LogInterval, 5.0f) << "the defaults, not zeros";
        EXPECT_EQ(s.record.RowLetter, 'R');
        EXPECT_EQ(s.LogTargetPath, "");
        const std::vector<std::string> notes = s.takeLoadNotes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(std::string("Settings file Termivox153.dat ") + c.size),
                  std::string::npos)
            << notes[0];
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "Termivox153.dat"));
        int kept = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            ASSERT_EQ(name.rfind("Termivox153.dat.bad-", 0), 0u) << name;
            EXPECT_NE(notes[0].find("the file is kept as " + name), std::string::npos) << notes[0];
            EXPECT_EQ(dir.read(name), c.bytes) << "kept as it was";
            ++kept;
        }
        // Without this count the loop above would also pass on an empty folder, with the damaged
        // file lost.
        EXPECT_EQ(kept, 1);
    }
}

TEST_F(SettingsTest, anyLengthThatCanBeASettingsFileLoadsAsItStands) {
    Settings good = make();
    good.LoadSettings();
    good.SaveSettings();
    const std::string full = dir.read("Termivox153.dat");

    // The longest path the program writes, then a path cut at a NUL.
    dir.write("Termivox153.dat", full + std::string(2047, 'p'));
    Settings longPath = make();
    EXPECT_EQ(longPath.LoadSettings(), 0);
    EXPECT_EQ(longPath.LogTargetPath, std::string(2047, 'p'));
    // The length 15 is 10 path characters, the NUL and 4 more; without it the string would end at
    // the NUL. Loading keeps only what stands before the NUL.
    dir.write("Termivox153.dat", full + std::string("/tmp/a.tem\0junk", 15));
    Settings cut = make();
    EXPECT_EQ(cut.LoadSettings(), 0);
    EXPECT_EQ(cut.LogTargetPath, "/tmp/a.tem");

    // Garbage in the text fields: read as it is, texts bounded by their fields.
    std::string garbage(1388, '\xFF');
    dir.write("Termivox153.dat", garbage);
    Settings g = make();
    EXPECT_EQ(g.LoadSettings(), 0);
    // No byte is NUL here, so the text must end at the field's 260 bytes instead of running into
    // the next field.
    EXPECT_EQ(fixedText(g.record.TextLogPath, sizeof g.record.TextLogPath).size(), 260u);
    EXPECT_TRUE(g.takeLoadNotes().empty());
}

// Loading reports such an entry by its kind and moves nothing aside, unlike a file of a wrong
// size. The save that follows succeeds for each kind but a folder, where it returns -1.
TEST_F(SettingsTest, whatIsNotAFileGivesTheDefaultsAndANoteWithoutWaiting) {
    for (const test::BadInput input : test::kBadInputs) {
        SCOPED_TRACE(test::badInputName(input));
        test::placeBadInput((dir.path() / "Termivox153.dat").string(), input);
        Settings s = make();
        EXPECT_EQ(s.LoadSettings(), -1);
        EXPECT_EQ(s.record.LogInterval, 5.0f);
        const std::vector<std::string> notes = s.takeLoadNotes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], std::string("Settings file Termivox153.dat is ") +
                                test::badInputKind(input) + ", not a file: using the defaults");
        // It is left where it is; the next save puts a file in its place.
        EXPECT_EQ(s.SaveSettings(), input == test::BadInput::Folder ? -1 : 0);
    }
}

TEST_F(SettingsTest, unavailableFolderGivesDefaultsAndASaveWarningWithoutWriting) {
    available = false;
    Settings s = make();
    EXPECT_EQ(s.LoadSettings(), -1);
    EXPECT_EQ(s.DataFolder, "");
    EXPECT_EQ(s.record.LogInterval, 5.0f);
    // Having no folder does not count as a failed save: the result is 0 and the user is told by a
    // dialog. A write that fails returns -1 and opens no dialog.
    EXPECT_EQ(s.SaveSettings(), 0);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "Your preference setting was not saved");
    // A relative path, so this looks in the working directory, where a file name joined to an
    // empty folder would end up.
    EXPECT_FALSE(std::filesystem::exists("Termivox153.dat"));
}

TEST_F(SettingsTest, aFailedSaveKeepsTheOldFileAndSaysWhy) {
    struct Lines final : EventSink {
        void appendEvent(const std::string& text) override { lines.push_back(text); }
        std::vector<std::string> lines;
    } events;
    Settings s = make();
    // `events` is declared before `s` and so destroyed after it, which keeps the sink pointer
    // valid for the whole life of `s`.
    s.setEventSink(&events);
    s.LoadSettings();
    s.record.LogInterval = 2.0f;
    ASSERT_EQ(s.SaveSettings(), 0);
    const std::string before = dir.read("Termivox153.dat");

    // A read-only folder (root writes anyway: a folder in the file's place then).
    s.record.LogInterval = 3.0f;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    const bool root = ::geteuid() == 0;
    // The result is stored and the permissions are restored before anything is checked, because a
    // failing ASSERT leaves the test at once and the folder would stay read-only.
    const int rc = s.SaveSettings();
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    if (!root) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(s.lastSaveProblem(), "permission denied");
        EXPECT_EQ(dir.read("Termivox153.dat"), before);
        // Exactly one line: the successful save before it reported nothing.
        ASSERT_EQ(events.lines.size(), 1u);
        EXPECT_EQ(events.lines[0],
                  "Settings file Termivox153.dat could not be saved (permission denied); the file "
                  "keeps its previous settings");
    }
    std::filesystem::remove(dir.path() / "Termivox153.dat");
    std::filesystem::create_directory(dir.path() / "Termivox153.dat");  // a folder in its place
    EXPECT_EQ(s.SaveSettings(), -1);
    EXPECT_TRUE(dialogs.calls.empty()) << "the caller decides whether to ask";
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Termivox153.dat"));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << "no leftovers";
}

TEST(LogTargetDisplayTest, pathsOf56CharactersOrMoreShowTheirLast53) {
    const std::string p55(55, 'a');
    EXPECT_EQ(logTargetDisplay(p55), p55);
    // 56 characters, so the first 3 ("012") are dropped and the last 53 remain: "3" and 52 times
    // 'b'. A path of 55 is shown whole.
    const std::string p56 = "0123" + std::string(52, 'b');
    EXPECT_EQ(logTargetDisplay(p56), "(...) 3" + std::string(52, 'b'));
    EXPECT_EQ(logTargetDisplay(""), "");
}

TEST(PersonalFolderTest, theFileDialogsStartInDocumentsThenHomeThenNowhere) {
    test::TempDir home;
    const char* saved = std::getenv("HOME");
    // Copied now, because setenv may invalidate the pointer from getenv. Later `saved` only tells
    // whether HOME was set at all.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(personalFolder(), home.path().string()) << "no Documents folder";
    std::filesystem::create_directory(home.path() / "Documents");
    EXPECT_EQ(personalFolder(), (home.path() / "Documents").string());
    ::setenv("HOME", "", 1);
    EXPECT_EQ(personalFolder(), "");
    ::unsetenv("HOME");
    EXPECT_EQ(personalFolder(), "");
    // HOME belongs to the whole process, so later tests would see the change. If it was unset at
    // the start, the unsetenv above has already restored that state. The checks are EXPECTs, so a
    // failure still gets here.
    if (saved != nullptr) ::setenv("HOME", previous.c_str(), 1);
}

}  // namespace
}  // namespace tvx
