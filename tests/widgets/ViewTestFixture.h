#pragma once
// The core on scripted seams (simulated Instruments, virtual clock, hand-ticked timer)
// with the real view windows behind it, headless.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppFixture.h"
#include "graph/widgets/ViewManager.h"

namespace tvx::test {

class ViewTestFixture : public AppFixture {
  protected:
    ViewTestFixture() : views(feed, nullptr) {}

    void SetUp() override {
        app.InitApplication();
        app.SetupMainPanel();
        feed.setViewHost(&views);
    }

    // Simulated Instruments on COM1, COM2, ... with these channel counts; the first tick
    // scans them and enters Acquisition. `temps` is added to every Instrument's profile.
    void startAcquisition(const std::vector<int>& channelCounts,
                          const std::string& temps = "temp=20") {
        int com = 1;
        for (int n : channelCounts) {
            attach(com, "type=17,channels=" + std::to_string(n) + ",serial=S" +
                            std::to_string(com) + ",period=0.4," + temps);
            ++com;
        }
        app.Timer100msTick();
        app.waitForScan();
        ASSERT_EQ(app.operatingMode(), OperatingMode::Acquisition);
    }

    // Lets the Instruments stream and the user interface tick, 0.1 s at a time.
    void run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            stream(1);
            app.Timer100msTick();
        }
    }

    // Names channel `ch` of `slot`, as the channel display settings would.
    void nameChannel(int slot, int ch, const std::string& name) {
        setFixedText(app.station().records.devFile[slot].Name[ch], sizeof app.station().records.devFile[slot].Name[ch],
                     name);
    }

    [[nodiscard]] int warnings() const {
        int n = 0;
        for (const DialogCall& c : dialogs.calls) n += c.title == "Warning" ? 1 : 0;
        return n;
    }

    ViewManager views;
};

}  // namespace tvx::test
