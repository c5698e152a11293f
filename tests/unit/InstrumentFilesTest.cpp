// Instrument configuration files: names, byte-exact round trips, failures, menu commands.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "AppFixture.h"
#include "model/InstrumentFiles.h"

namespace tvx {
namespace {

// Checks how an Instrument's settings record gets to disk and back, and what the log and dialogs
// say meanwhile. The serial number becomes a file name through instrumentFileName; SaveDevFile and
// LoadDevFile then move the 1112-byte record between its slot and that file, returning 0 or -1.
// The menu commands act on the same record after a question, whose answer a test must queue before
// the call. Slots count from 0, while messages number Instruments from 1.
TEST(InstrumentFileNameTest, parenthesesGoAndNothingLeavesTheDataFolder) {
    // One pair of parentheses is removed, so "A((1))" keeps its inner pair. Separators and control
    // characters become underscores. Dots stay within a longer name, but a name of dots alone has
    // them replaced and gains one more underscore, so "", "." and ".." remain distinct.
    const std::pair<std::string, std::string> cases[] = {
        {"AB(12)", "AB12"},
        {"A((1))", "A(1)"},
        {"SN-0042", "SN-0042"},
        {"../etc/passwd", ".._etc_passwd"},
        {"a\\b", "a_b"},
        {"..", "___"},
        {".", "__"},
        {"", "_"},
        {std::string("x\x01y\x7f", 4), "x_y_"},
    };
    for (const auto& [serial, file] : cases) {
        SCOPED_TRACE(serial);
        EXPECT_EQ(instrumentFileName(serial), file);
    }
}

class InstrumentFilesTest : public test::AppFixture {
  protected:
    void SetUp() override { app.InitApplication(); }
    DevFile& file(int slot) { return app.station().records.devFile[slot]; }
};

TEST_F(InstrumentFilesTest, savedRecordReadsBackByteIdentical) {
    placeInstrument(0, 17, 8, "SN-0042");
    DevFile& f = file(0);
    f.AlarmHigh[3] = 87.5f;
    f.reserved200[9] = 1.25f;
    f.reserved776[15] = 77;
    std::strcpy(f.Name[2], "Winding HV-B");
    // A copy is needed because f refers to the live slot, which the reset below overwrites. The
    // reserved fields were filled too, so losing bytes the program does not interpret would also
    // fail.
    DevFile saved = f;
    EXPECT_EQ(app.station().instrumentFiles.SaveDevFile(0, "SN-0042"), 0);
    EXPECT_EQ(dataDir.read("SN-0042").size(), 1112u);

    ResetDevFile(app.station().records, 0);
    EXPECT_EQ(app.station().instrumentFiles.LoadDevFile(0, "SN-0042"), 0);
    EXPECT_EQ(std::memcmp(&f, &saved, sizeof f), 0);
    EXPECT_NE(
        view.eventLogBox.find("=> Instrument 1 configuration file successfully saved as SN-0042\n"),
        std::string::npos);
    EXPECT_NE(view.eventLogBox.find("=> Loading configuration file for SN-0042\n"),
              std::string::npos);
}

TEST_F(InstrumentFilesTest, serialWithParenthesesKeepsItsSettingsAcrossScans) {
    placeInstrument(0, 2, 4, "AB(12)");
    file(0).AlarmLow[0] = -5.0f;
    app.station().instrumentFiles.SaveDevFile(0, serialText(app.station().records.eeprom[0].SerialNumber));
    EXPECT_TRUE(std::filesystem::exists(dataDir.path() / "AB12"));
    EXPECT_STREQ(app.station().records.eeprom[0].SerialNumber, "AB(12)") << "the Instrument's own text stays";

    // Puts the defaults back in memory, so that -5.0 can come only from the file found under the
    // same serial.
    ResetDevFile(app.station().records, 0);
    EXPECT_EQ(app.station().instrumentFiles.LoadDevFile(0, "AB(12)"), 0);
    EXPECT_EQ(file(0).AlarmLow[0], -5.0f);
}

TEST_F(InstrumentFilesTest, missingOrShortFilesAndUnwritableFolder) {
    EXPECT_EQ(app.station().instrumentFiles.LoadDevFile(1, "NEW-1"), -1);
    EXPECT_NE(view.eventLogBox.find("=> Creating configuration file for NEW-1\n"),
              std::string::npos);
    // Despite the "Creating" line, loading writes nothing; the file appears with the first save.
    EXPECT_FALSE(std::filesystem::exists(dataDir.path() / "NEW-1"));

    // A short file fills only the start of the record.
    ResetDevFile(app.station().records, 1);
    // The twelve bytes end with AlarmLow[0], so that field changes while AlarmLow[1] and the
    // colours keep the defaults set by the reset just before. A short file still loads with result
    // 0.
    dataDir.write("SHORT", std::string(8, '\0') + std::string(4, '\x01'));
    EXPECT_EQ(app.station().instrumentFiles.LoadDevFile(1, "SHORT"), 0);
    EXPECT_NE(file(1).AlarmLow[0], -50.0f);
    EXPECT_EQ(file(1).AlarmLow[1], -50.0f);
    EXPECT_EQ(file(1).Color[0], 0xFF0000);

    std::filesystem::create_directory(dataDir.path() / "SN-DIR");  // cannot be written as a file
    EXPECT_EQ(app.station().instrumentFiles.SaveDevFile(1, "SN-DIR"), -1);
    EXPECT_NE(
        view.eventLogBox.find("=> Error while saving Instrument 2 (SN-DIR) configuration file\n"),
        std::string::npos);
}

TEST_F(InstrumentFilesTest, saveMenuAsksFirstAndCancelWritesNothing) {
    placeInstrument(0, 7, 4, "W-77");
    // Answers are button numbers counted from 1: 2 is Cancel and 1 is Yes.
    dialogs.answerNext(2);
    app.MenuSaveInst();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "Configuration file");
    EXPECT_EQ(dialogs.calls[0].text, "Save Instrument 1 (Wendal SN:W-77)\nconfiguration file ?");
    EXPECT_EQ(dialogs.calls[0].buttons, (std::vector<std::string>{"__Yes", "__Cancel"}));
    EXPECT_FALSE(std::filesystem::exists(dataDir.path() / "W-77"));

    dialogs.answerNext(1);
    app.MenuSaveInst();
    EXPECT_TRUE(std::filesystem::exists(dataDir.path() / "W-77"));
}

TEST_F(InstrumentFilesTest, resetMenuRestoresDefaultsAndTheNextQuitWritesThem) {
    placeInstrument(0, 17, 8, "R-1");
    file(0).AlarmHigh[0] = 99.0f;
    app.station().instrumentFiles.SaveDevFile(0, "R-1");
    const int refreshes = view.setupRefreshes;

    dialogs.answerNext(1);
    app.MenuRstInst();
    EXPECT_EQ(dialogs.calls.back().text,
              "Reset Instrument 1 (Merrow 871 SN:R-1)\nconfiguration file to default values ?");
    EXPECT_EQ(file(0).AlarmHigh[0], 250.0f);
    EXPECT_GT(view.setupRefreshes, refreshes);
    // Bytes 72 to 75 hold AlarmHigh[0]; 00 00 C6 42 is 99.0 as a little-endian float, the value
    // saved before the reset.
    EXPECT_EQ(dataDir.read("R-1").substr(72, 4), std::string("\0\0\xc6\x42", 4))
        << "disk unchanged until saved";

    app.QuitApplication();
    // A separate set of records is reset for comparison, so the file is checked against fresh
    // defaults and not against the slot it was written from.
    InstrumentRecords defaults;
    ResetDevFile(defaults, 0);
    const std::string onDisk = dataDir.read("R-1");
    ASSERT_EQ(onDisk.size(), 1112u);
    EXPECT_EQ(std::memcmp(onDisk.data(), &defaults.devFile[0], 1112), 0);
}

}  // namespace
}  // namespace tvx
