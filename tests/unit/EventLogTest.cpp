// The event log file and box.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "FakeMainView.h"
#include "TempDir.h"
#include "model/EventLog.h"
#include "platform/UiTaskQueue.h"
#include "testkit/VirtualClock.h"

namespace tvx {
namespace {

// Checks the event log's two outlets, the file system.log and the box on the main view, with a
// clock that moves only when a test advances it. A create event starts the file with its header,
// plain events go to file and box, and a close event ends the file. The log is declared last
// because its initializer uses the clock, view and folder above it. It sees later changes to the
// folder string, which one test uses to make creation fail.
class EventLogTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::string folder = dir.folder();
    VirtualClock clock{{2026, 3, 7, 8, 5, 9}};
    test::FakeMainView view;
    EventLog log{clock, view, folder};
};

const char* kHeader = "Termivox - Q7053\nVersion:1.71\nHarrowell Corporation\n\n";

TEST_F(EventLogTest, createWritesTheHeaderAndEventsAreTimeStampedAndOnDiskAtOnce) {
    EXPECT_EQ(log.LogSystemEvent("CreateSysLog", kEventCreate), 0);
    // The text passed with the create event is not written; the file holds the header alone.
    EXPECT_EQ(dir.read("system.log"), kHeader);
    EXPECT_EQ(view.eventLogBox, kHeader);

    EXPECT_EQ(log.LogSystemEvent("COM3:Busy"), 0);
    // 3725 s is 1 h 2 min 5 s, so 08:05:09 becomes 09:07:14.
    clock.advance(seconds(3725));
    log.LogSystemEvent("END OF SCAN: Found 1 Instrument");
    // Flushed: readable before the log is closed.
    EXPECT_EQ(dir.read("system.log"), std::string(kHeader) +
                                          "20260307-08:05:09=> COM3:Busy\n"
                                          "20260307-09:07:14=> END OF SCAN: Found 1 Instrument\n");
    // The box shows the time without the date; the file has both.
    EXPECT_EQ(view.eventLogBox, std::string(kHeader) + "08:05:09=> COM3:Busy\n" +
                                    "09:07:14=> END OF SCAN: Found 1 Instrument\n");
    log.LogSystemEvent("Close log", kEventClose);
    EXPECT_FALSE(log.isOpen());
}

TEST_F(EventLogTest, eachStartReplacesTheLogAndKeepsThePreviousOneBesideIt) {
    log.LogSystemEvent("", kEventCreate);
    log.LogSystemEvent("first run");
    // Not closed: the first run was killed.
    EventLog second(clock, view, folder);
    second.LogSystemEvent("", kEventCreate);
    EXPECT_EQ(dir.read("system.log"), kHeader);
    const std::string firstRun = std::string(kHeader) + "20260307-08:05:09=> first run\n";
    EXPECT_EQ(dir.read("system.log.1"), firstRun);
    second.LogSystemEvent("second run");
    second.LogSystemEvent("", kEventClose);

    EventLog third(clock, view, folder);
    third.LogSystemEvent("", kEventCreate);
    EXPECT_EQ(dir.read("system.log.1"), std::string(kHeader) + "20260307-08:05:09=> second run\n")
        << "only the run before is kept";
    // A third start leaves two files, because the new system.log.1 takes the place of the older
    // one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST_F(EventLogTest, eventsWithoutAnOpenLogStillReachTheBox) {
    log.LogSystemEvent("before create");
    EXPECT_EQ(view.eventLogBox, "08:05:09=> before create\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "system.log"));

    log.LogSystemEvent("", kEventCreate);
    log.LogSystemEvent("", kEventClose);
    // A closed log is not an error: the call returns 0 and the line goes to the box only.
    EXPECT_EQ(log.LogSystemEvent("after close"), 0);
    EXPECT_EQ(dir.read("system.log"), kHeader);
    EXPECT_NE(view.eventLogBox.find("after close"), std::string::npos);
}

TEST_F(EventLogTest, failuresToCreateOrToReadTheClockAreReported) {
    // The log does not create a missing folder, so the create event fails with -2. Later lines
    // still reach the box.
    folder = (dir.path() / "missing").string() + "/";
    EXPECT_EQ(log.LogSystemEvent("", kEventCreate), -2);
    EXPECT_EQ(log.LogSystemEvent("still shown"), 0);
    EXPECT_NE(view.eventLogBox.find("still shown"), std::string::npos);

    clock.setCalendarBroken(true);
    view.eventLogBox.clear();
    // Without a time there is no stamp, so the line is dropped from the box too and the call
    // returns -1.
    EXPECT_EQ(log.LogSystemEvent("lost"), -1);
    EXPECT_EQ(view.eventLogBox, "");
}

TEST_F(EventLogTest, linesOfOtherThreadsAreStampedWhenWrittenAndShownInOrder) {
    UiTaskQueue uiTasks;
    EventLog shared(clock, view, folder, &uiTasks);
    shared.LogSystemEvent("", kEventCreate);
    view.eventLogBox.clear();
    std::thread worker([&] {
        shared.LogSystemEvent("COM1:Found");
        clock.advance(seconds(2));
        shared.LogSystemEvent("  ERR:-101");
    });
    // Joining before the checks means the worker has finished with the clock and the log when this
    // thread reads them.
    worker.join();
    // On disk at once, each with the moment it was written; the box waits for its thread.
    EXPECT_EQ(dir.read("system.log"), std::string(kHeader) +
                                          "20260307-08:05:09=> COM1:Found\n"
                                          "20260307-08:05:11=>   ERR:-101\n");
    EXPECT_EQ(view.eventLogBox, "");
    // A line of the user-interface thread comes after the lines written before it.
    shared.LogSystemEvent("own line");
    // The call from this thread first shows the two queued lines, then its own. Without that step
    // the box would be out of time order.
    EXPECT_EQ(view.eventLogBox,
              "08:05:09=> COM1:Found\n08:05:11=>   ERR:-101\n08:05:11=> own line\n");
    std::thread([&] { shared.LogSystemEvent("later"); }).join();
    // With no further line from this thread, a queued line appears when the queue is run.
    uiTasks.runPending();
    EXPECT_EQ(view.eventLogBox,
              "08:05:09=> COM1:Found\n08:05:11=>   ERR:-101\n08:05:11=> own line\n"
              "08:05:11=> later\n");
}

}  // namespace
}  // namespace tvx
