#pragma once
// The real core over simulated Instruments on real pseudo-terminals, through the termios
// layer, with the system clock, scripted dialogs and a temporary data folder: the program
// as it runs, but for the dialogs and the view it shows on.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "PtyInstruments.h"
#include "TempDir.h"
#include "app/Application.h"
#include "graph/ViewFeed.h"
#include "logging/DataLogRun.h"
#include "platform/PortMap.h"
#include "testkit/ScriptedDialogs.h"
#include "platform/SystemClock.h"
#include "platform/TermiosPortProvider.h"

namespace tvx::test {

class PtyAppFixture : public ::testing::Test {
  protected:
    // Starts one Instrument per profile text on COM1, COM2, ... With `links`, each is
    // reached through a device link that follows it when it comes back after an unplug.
    void startInstruments(std::initializer_list<const char*> profiles, bool links = false) {
        std::string error;
        ASSERT_TRUE(instruments.start(dataDir.path(), profiles, error, links)) << error;
    }

    // Builds the core over the Instruments' ports, showing on `view`, with the views' feed
    // and the data log; nothing is run yet.
    Application& buildApp(MainView& view) {
        // A core built again: the outlets of the earlier one go first.
        dataLog.reset();
        feed.reset();
        app.reset();
        provider = std::make_unique<TermiosPortProvider>(PortMap::load(dataDir.folder()));
        app = std::make_unique<Application>(
            Platform{clock, *provider, dialogs, cursor,
                     [this] { return std::optional(dataDir.folder()); }},
            view);
        feed = std::make_unique<ViewFeed>(app->station(), clock, *app);
        app->setViews(feed.get());
        dataLog = std::make_unique<DataLogRun>(*app, app->station(), view, dialogs, clock, cursor);
        return *app;
    }

    // The outlets of the core's acquisition feed go before it; the core lets go of the
    // ports before the Instruments go.
    void TearDown() override {
        dataLog.reset();
        feed.reset();
        app.reset();
        instruments.stop();
    }

    TempDir dataDir;
    SystemClock clock;
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    PtyInstruments instruments;
    std::unique_ptr<TermiosPortProvider> provider;
    std::unique_ptr<Application> app;
    std::unique_ptr<ViewFeed> feed;
    std::unique_ptr<DataLogRun> dataLog;
};

}  // namespace tvx::test
