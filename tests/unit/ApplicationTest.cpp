// Start-up and shutdown of the application core.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "AppFixture.h"

namespace tvx {
namespace {

// Takes the application core through start-up and quit with the fixture's data folder, view and
// dialogs, then checks what is left in the folder and on the view. The fixture tests call
// InitApplication before they set up the main panel or quit. Settings or obstacles that start-up
// must meet are put in the data folder before that call. This helper returns a folder's names as a
// set, so a comparison fails on an extra file as well as on a missing one, whatever order the
// directory lists them in.
std::set<std::string> filesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename());
    return names;
}

class ApplicationTest : public test::AppFixture {};

TEST_F(ApplicationTest, startShowsStoredSettingsAndCreatesTheEventLog) {
    app.station().settings.applyDefaults();
    app.station().settings.record.LogInterval = 1.4f;  // what a previous run saved
    app.station().settings.SaveSettings();
    app.InitApplication();
    app.SetupMainPanel();

    EXPECT_EQ(app.operatingMode(), OperatingMode::Startup);
    EXPECT_FLOAT_EQ(view.logInterval, 1.4f);
    // Ten ticks make a second. As a float32, 1.4 is about 1.39999998, so the product is just under
    // 14 and is cut to 13.
    EXPECT_EQ(dataLog.ticksPerRecord(), 13u);
    EXPECT_EQ(feed.trendTickCount(), 10u);
    EXPECT_EQ(view.recordsLogged, 0.0);
    EXPECT_EQ(view.spreadsheetFormat, LogFormat::Text);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(view.eventLogBox.rfind("Termivox - Q7053\n", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(dataDir.path() / "system.log"));
}

TEST(TicksForPeriodTest, float32PeriodsTruncateToTicks) {
    // Fractions are cut, not rounded: 0.15 s is 1.5 ticks and gives 1. The result is unsigned, so
    // a negative period has to give 0 rather than wrap to a huge count.
    const std::pair<float, std::uint32_t> cases[] = {
        {1.4f, 13}, {5.0f, 50}, {10.0f, 100}, {1.0f, 10}, {0.0f, 0}, {0.15f, 1}, {-1.0f, 0}};
    for (auto [period, ticks] : cases) EXPECT_EQ(ticksForPeriod(period), ticks) << period;
}

TEST_F(ApplicationTest, quitWithTwoInstrumentsSavesBothFilesBeforeClosingTheLog) {
    app.InitApplication();
    placeInstrument(0, 17, 8, "SN-A");
    placeInstrument(1, 7, 4, "SN-B");
    EXPECT_TRUE(app.QuitApplication());

    EXPECT_EQ(filesIn(dataDir.path()),
              (std::set<std::string>{"Termivox153.dat", "system.log", "SN-A", "SN-B"}));
    const std::string log = dataDir.read("system.log");
    // Slots count from 0 and the log counts from 1, so slot 0 is Instrument 1.
    const auto a = log.find("Instrument 1 configuration file successfully saved as SN-A");
    const auto b = log.find("Instrument 2 configuration file successfully saved as SN-B");
    // npos is the largest size_t, so without these two checks a missing second line would still
    // pass the order test below.
    EXPECT_NE(a, std::string::npos);
    EXPECT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_FALSE(app.station().eventLog.isOpen());
    EXPECT_TRUE(view.quitRequested);
    EXPECT_EQ(app.operatingMode(), OperatingMode::Configuration);
}

TEST_F(ApplicationTest, quitWithoutInstrumentsWritesOnlyTheSettings) {
    app.InitApplication();
    app.QuitApplication(false);
    EXPECT_EQ(filesIn(dataDir.path()), (std::set<std::string>{"Termivox153.dat", "system.log"}));
    EXPECT_EQ(dataDir.read("Termivox153.dat").size(), 1388u);
    EXPECT_TRUE(view.quitRequested);
}

class UnsavableSettingsTest : public test::AppFixture,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(UnsavableSettingsTest, aSettingsFileThatCannotBeSavedAtQuitIsSaidAndAskedOnlyOfAUser) {
    const bool interactive = GetParam();
    // A directory under the settings file's name makes the save fail for root too, which
    // permission bits would not.
    std::filesystem::create_directory(dataDir.path() / "Termivox153.dat");
    app.InitApplication();
    EXPECT_TRUE(app.QuitApplication(interactive));
    const bool asked =
        !dialogs.calls.empty() && dialogs.calls.back().title == "Your preference setting was not saved";
    EXPECT_EQ(asked, interactive) << "a quit by a signal is not held up by a question";
    if (asked) {
        EXPECT_EQ(dialogs.calls.back().text.find("Could not save your preference in " +
                                                 dataDir.folder() + "Termivox153.dat ("),
                  0u)
            << dialogs.calls.back().text;
    }
    EXPECT_NE(dataDir.read("system.log").find("Settings file Termivox153.dat could not be saved ("),
              std::string::npos);
    EXPECT_TRUE(view.quitRequested) << "the quit goes on";
}

INSTANTIATE_TEST_SUITE_P(QuitBy, UnsavableSettingsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "user" : "signal"; });

TEST_F(ApplicationTest, aDataFolderThatCannotBeWrittenIsSaidOnceTheMainPanelShows) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder (the program-level test uses a read-only mount)";
    // Read and execute let the folder be listed and entered, but no file can be created in it.
    std::filesystem::permissions(dataDir.path(), std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_exec);
    app.InitApplication();
    EXPECT_TRUE(dialogs.calls.empty()) << "not before the event loop";
    app.SetupMainPanel();
    // Permissions come back before the first ASSERT, which would otherwise leave the test early
    // with a folder that cannot be cleaned up.
    std::filesystem::permissions(dataDir.path(), std::filesystem::perms::owner_all);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "Read-only data folder");
    EXPECT_NE(dialogs.calls[0].text.find("cannot be written (permission denied)"), std::string::npos);
    EXPECT_NE(view.eventLogBox.find("cannot be written (permission denied)"), std::string::npos);
}

}  // namespace
}  // namespace tvx
