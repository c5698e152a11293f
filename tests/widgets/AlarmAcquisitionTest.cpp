// The alarms on the real core's acquisition, on the virtual clock: simulated Instruments
// behind scripted ports, the acquisition timer ticked by hand 0.1 s at a time.

#include <gtest/gtest.h>

#include "MainWindowRig.h"
#include "alarms/AlarmCenter.h"

namespace tvx {
namespace {

TEST(AlarmAcquisitionTest,
     anEnabledChannelWithoutAReadingIsAFault30SecondsAfterAcquisitionStarted) {
    test::MainWindowRig rig;
    AlarmCenter alarms(rig.app.station(), rig.clock, "alice");
    // Sixteen channels: the acquisition calls a channel silent only after 64 s without a
    // frame, so the channel never streamed is still "no reading yet" at 30 s.
    rig.attach(1, "type=17,channels=16,serial=NR-1,temp=30,fault=silent:5");
    rig.startUp();
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Acquisition);
    const auto faults = [&] {
        alarms.takePending();
        int n = 0;
        for (const AlarmEvent& e : alarms.events()) n += e.kind == AlarmKind::Fault;
        return n;
    };
    rig.run(290);
    EXPECT_EQ(faults(), 0);
    rig.run(20);
    ASSERT_EQ(faults(), 1);
    const AlarmEvent& fault = alarms.events().back();
    EXPECT_EQ(fault.channel.globalChannel, 5);
    EXPECT_EQ(fault.cause, FaultCause::NoReading);
    EXPECT_EQ(alarmSummary(fault), "Sensor fault: CH 5 no reading");
    EXPECT_TRUE(alarms.channelAlarms(1, 5).isActive(AlarmKind::Fault));
    // The other fifteen channels read 30.0: no alarm of theirs.
    EXPECT_EQ(alarms.activeCount(), 1u);
}

}  // namespace
}  // namespace tvx
