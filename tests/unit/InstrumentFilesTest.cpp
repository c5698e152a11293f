// Instrument configuration files: names, byte-exact round trips, failures, menu commands.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "AppFixture.h"
#include "BadInputs.h"
#include "model/InstrumentFiles.h"

namespace tvx {
namespace {

// Checks how an Instrument's configuration record travels between memory and a file in the data
// folder named after its serial number. The name mapping is tested alone first; the other tests
// run on an initialised application, where a save or load takes a slot and a serial, returns 0 or
// -1 and reports to the event log. Most set a field in the live record, save it, reset or change
// the record and then compare memory, disk and log. The last two go through the menu commands,
// whose dialogs need their answer queued before the call.
TEST(InstrumentFileNameTest, parenthesesGoAndNothingLeavesTheDataFolder) {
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
    // One pair of parentheses is dropped, not all of them: "A((1))" gives "A(1)". Separators and
    // control characters become underscores, while "." and ".." gain an extra one, so even an
    // empty serial yields a usable name.
    for (const auto& [serial, file] : cases) {
        SCOPED_TRACE(serial);
        EXPECT_EQ(instrumentFileName(serial), file);
    }
}

class InstrumentFilesTest : public test::AppFixture {
  protected:
    void SetUp() override { app.InitApplication(); }
    // A reference into the live station record, so writes through it are what the next save
    // stores. Slots count from 0, while messages count from 1: slot 0 is "Instrument 1".
    DevFile& file(int slot) { return app.station().records.devFile[slot]; }
};

TEST_F(InstrumentFilesTest, savedRecordReadsBackByteIdentical) {
    placeInstrument(0, 17, 8, "SN-0042");
    DevFile& f = file(0);
    f.AlarmHigh[3] = 87.5f;
    f.reserved200[9] = 1.25f;
    f.reserved776[15] = 77;
    std::strcpy(f.Name[2], "Winding HV-B");
    // A copy, because f refers to the live record that the reset below overwrites.
    DevFile saved = f;
    EXPECT_EQ(app.station().instrumentFiles.SaveDevFile(0, "SN-0042"), 0);
    EXPECT_EQ(dataDir.read("SN-0042").size(), 1112u);

    // Wipes the values set above, so a match after loading can come from the file alone.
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
    // The save gets the serial as the Instrument reports it, and the load below gets the same raw
    // text. Both must map "AB(12)" to the file AB12, or the settings would be lost at the next
    // scan.
    app.station().instrumentFiles.SaveDevFile(0, serialText(app.station().records.eeprom[0].SerialNumber));
    EXPECT_TRUE(std::filesystem::exists(dataDir.path() / "AB12"));
    EXPECT_STREQ(app.station().records.eeprom[0].SerialNumber, "AB(12)") << "the Instrument's own text stays";

    ResetDevFile(app.station().records, 0);
    EXPECT_EQ(app.station().instrumentFiles.LoadDevFile(0, "AB(12)"), 0);
    EXPECT_EQ(file(0).AlarmLow[0], -5.0f);
}

TEST_F(InstrumentFilesTest, missingDamagedAndStrangeFilesLeaveTheRecordForTheDefaults) {
    EXPECT_EQ(app.station().instrumentFiles.LoadDevFile(1, "NEW-1"), -1);
    EXPECT_NE(view.eventLogBox.find("=> Creating configuration file for NEW-1\n"),
              std::string::npos);
    // Despite the "Creating" message, a failed load writes nothing.
    EXPECT_FALSE(std::filesystem::exists(dataDir.path() / "NEW-1"));

    // Sizes a crash or a full disk leave, and one that is not ours: set aside, not loaded.
    const std::pair<std::string, std::string> sizes[] = {
        {"", "has 0 bytes"},
        {std::string(8, '\0') + std::string(4, '\x01'), "has 12 bytes"},
        {std::string(1111, '\x01'), "has 1111 bytes"},
        {std::string(1113, '\x01'), "has more than 1112 bytes"},
    };
    // The sizes sit on both sides of 1112: 1111 is one byte short and 1113 one too many. The
    // oversized file is reported as "more than 1112" rather than by its exact size.
    for (const auto& [bytes, said] : sizes) {
        SCOPED_TRACE(said);
        ResetDevFile(app.station().records, 1);
        const DevFile before = file(1);
        dataDir.write("SHORT", bytes);
        // Emptied each round so that a message from the previous size cannot satisfy the checks.
        view.eventLogBox.clear();
        EXPECT_EQ(app.station().instrumentFiles.LoadDevFile(1, "SHORT"), -1);
        EXPECT_EQ(std::memcmp(&file(1), &before, sizeof before), 0) << "nothing of it loaded";
        EXPECT_NE(view.eventLogBox.find("=> Configuration file SHORT " + said +
                                        ", not 1112: the default settings are used for SHORT; "
                                        "the file is kept as SHORT.bad-"),
                  std::string::npos)
            << view.eventLogBox;
        EXPECT_EQ(view.eventLogBox.find("Loading configuration file"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dataDir.path() / "SHORT"));
        int kept = 0;
        for (const auto& e : std::filesystem::directory_iterator(dataDir.path())) {
            const std::string name = e.path().filename().string();
            // The kept copy's name continues after ".bad-", so it is found by prefix; rfind from
            // position 0 matches at the start of the name or not at all.
            if (name.rfind("SHORT.bad-", 0) != 0) continue;
            EXPECT_EQ(dataDir.read(name), bytes);
            // Removed so that the next round again counts exactly one kept copy.
            std::filesystem::remove(e.path());
            ++kept;
        }
        EXPECT_EQ(kept, 1);
    }

    for (const test::BadInput input : test::kBadInputs) {
        SCOPED_TRACE(test::badInputName(input));
        test::placeBadInput((dataDir.path() / "ODD").string(), input);
        view.eventLogBox.clear();
        EXPECT_EQ(app.station().instrumentFiles.LoadDevFile(1, "ODD"), -1);
        EXPECT_NE(view.eventLogBox.find(std::string("=> Configuration file ODD is ") +
                                        test::badInputKind(input) +
                                        ", not a file: using the defaults\n"),
                  std::string::npos)
            << view.eventLogBox;
    }
}

TEST_F(InstrumentFilesTest, aFailedSaveKeepsTheOldFileAndSaysWhy) {
    placeInstrument(1, 17, 4, "SN-DIR");
    // A directory already holding the target name makes the save fail even when the tests run as
    // root.
    std::filesystem::create_directory(dataDir.path() / "SN-DIR");  // cannot be written as a file
    EXPECT_EQ(app.station().instrumentFiles.SaveDevFile(1, "SN-DIR"), -1);
    EXPECT_NE(
        view.eventLogBox.find("=> Error while saving Instrument 2 (SN-DIR) configuration file\n"),
        std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dataDir.path() / "SN-DIR"));

    file(1).AlarmHigh[0] = 90.0f;
    ASSERT_EQ(app.station().instrumentFiles.SaveDevFile(1, "SN-OK"), 0);
    const std::string before = dataDir.read("SN-OK");
    // Root is not bound by permission bits, so the read-only folder would not make the save fail.
    if (::geteuid() != 0) {
        file(1).AlarmHigh[0] = 91.0f;
        // The folder loses write permission but SN-OK itself stays writable. Overwriting it in
        // place would still succeed, so the expected -1 requires a save that needs to create or
        // rename an entry in the folder.
        std::filesystem::permissions(dataDir.path(), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
        const int rc = app.station().instrumentFiles.SaveDevFile(1, "SN-OK");
        // Restored before the checks, so the folder is writable again whatever they find.
        std::filesystem::permissions(dataDir.path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(dataDir.read("SN-OK"), before);
        EXPECT_NE(view.eventLogBox.find("=> Configuration file SN-OK: permission denied; the file "
                                        "keeps its previous settings\n"),
                  std::string::npos)
            << view.eventLogBox;
    }
    for (const auto& e : std::filesystem::directory_iterator(dataDir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << "no leftovers";
}

TEST_F(InstrumentFilesTest, saveMenuAsksFirstAndCancelWritesNothing) {
    placeInstrument(0, 7, 4, "W-77");
    // Answers count buttons from 1: 2 is "__Cancel" and 1 is "__Yes".
    dialogs.answerNext(2);
    app.MenuSaveInst();
    // Fatal on failure, because the lines below index calls[0].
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
    // Where the scan put it: the second Instrument of a station, channels 9 on.
    file(0).FirstChannel = 8;
    file(0).PortFlag = 1;
    // Puts 99.0 on disk, which differs from the default of 250.0, so the file shows whether the
    // reset touched it.
    app.station().instrumentFiles.SaveDevFile(0, "R-1");
    const int refreshes = view.setupRefreshes;

    dialogs.answerNext(1);
    app.MenuRstInst();
    EXPECT_EQ(dialogs.calls.back().text,
              "Reset Instrument 1 (Merrow 871 SN:R-1)\nconfiguration file to default values ?");
    EXPECT_EQ(file(0).AlarmHigh[0], 250.0f);
    EXPECT_EQ(file(0).FirstChannel, 8) << "the channels keep their numbers";
    EXPECT_EQ(file(0).PortFlag, 1);
    EXPECT_GT(view.setupRefreshes, refreshes);
    // AlarmHigh[0] lies at byte 72 of the file. Bytes 00 00 c6 42 are the little-endian float
    // 0x42C60000, which is 99.0. The explicit length 4 keeps the leading zero bytes in the string.
    EXPECT_EQ(dataDir.read("R-1").substr(72, 4), std::string("\0\0\xc6\x42", 4))
        << "disk unchanged until saved";

    app.QuitApplication();
    // The expected file is built separately: plain defaults plus the two placement fields that the
    // reset must preserve.
    InstrumentRecords defaults;
    ResetDevFile(defaults, 0);
    defaults.devFile[0].FirstChannel = 8;
    defaults.devFile[0].PortFlag = 1;
    const std::string onDisk = dataDir.read("R-1");
    // Fatal on failure, since memcmp would otherwise read past the end of a shorter file.
    ASSERT_EQ(onDisk.size(), 1112u);
    EXPECT_EQ(std::memcmp(onDisk.data(), &defaults.devFile[0], 1112), 0);
}

}  // namespace
}  // namespace tvx
