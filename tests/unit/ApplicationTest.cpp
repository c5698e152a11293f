// Start-up and shutdown of the application core.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "AppFixture.h"

namespace tvx {
namespace {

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
    EXPECT_EQ(dataLog.ticksPerRecord(), 13u);
    EXPECT_EQ(feed.trendTickCount(), 10u);
    EXPECT_EQ(view.recordsLogged, 0.0);
    EXPECT_EQ(view.spreadsheetFormat, LogFormat::Text);
    EXPECT_EQ(view.eventLogBox.rfind("Termivox - Q7053\n", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(dataDir.path() / "system.log"));
}

TEST(TicksForPeriodTest, float32PeriodsTruncateToTicks) {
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
    const auto a = log.find("Instrument 1 configuration file successfully saved as SN-A");
    const auto b = log.find("Instrument 2 configuration file successfully saved as SN-B");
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

}  // namespace
}  // namespace tvx
