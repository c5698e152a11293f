// What the scan says of a port map that cannot give it ports, over the real termios layer
// and real files: a ports.conf that maps no port, a mapped device that does not exist and a
// mapped path that is not a terminal are each said once in the event log and once in the
// message after the scan; the end of a scan that found nothing is logged, and shown on the
// status line, before its popup waits for the user.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FakeMainView.h"
#include "PtyAppFixture.h"
#include "app/PortProblems.h"

namespace tvx {
namespace {

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class PortMapMessagesTest : public test::PtyAppFixture {
  protected:
    // Scans as Instruments > Scan does, with ports.conf read afresh as the program does.
    void scan() {
        buildApp(view);
        provider->setDataFolderSource([this] { return dataDir.folder(); });
        app->InitApplication();
        app->MenuFndInst();
        app->waitForScan();
    }

    [[nodiscard]] std::string troubleMessage() const {
        for (const DialogCall& call : dialogs.calls)
            if (call.title == kPortTroubleTitle) return call.text;
        return {};
    }

    test::FakeMainView view;
};

TEST_F(PortMapMessagesTest, eachPortTheMapCannotGiveIsSaidOnceInTheLogAndOnceAfterTheScan) {
    const std::string missing = dataDir.path().string() + "/ttyUSB7";
    const std::string file = dataDir.path().string() + "/notes.txt";
    const std::string folder = dataDir.path().string() + "/serial";
    const struct {
        const char* what;
        std::string portsConf;
        std::vector<std::string> said;
    } cases[] = {
        {"an empty map",
         "# no port yet\n\n",
         {"ports.conf maps no COM port, so no port is scanned"}},
        {"an absent device",
         "COM1=" + missing + "\n",
         {"ports.conf: COM1=" + missing + ": no such device"}},
        {"a file and a folder",
         "COM2=" + file + "\nCOM3=" + folder + "\n",
         {"ports.conf: COM2=" + file + ": not a terminal",
          "ports.conf: COM3=" + folder + ": not a terminal"}},
    };
    dataDir.write("notes.txt", "not a serial port\n");
    std::filesystem::create_directory(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.calls.clear();
        view.eventLogBox.clear();
        view.statusLine.clear();
        dataDir.write("ports.conf", c.portsConf);
        std::string logAtPopup;
        std::string statusAtPopup;
        dialogs.onCall = [&](const DialogCall& call) {
            if (call.text != "No Instrument found") return;
            logAtPopup = view.eventLogBox;
            statusAtPopup = view.statusLine;
        };
        scan();
        // The popups: "No Instrument found" first, then the ports the map cannot give.
        ASSERT_EQ(dialogs.calls.size(), 2u);
        EXPECT_EQ(dialogs.calls[0].text, "No Instrument found");
        const std::string message = troubleMessage();
        for (const std::string& text : c.said) {
            EXPECT_EQ(countOf(view.eventLogBox, "=> " + text + "\n"), 1) << text;
            EXPECT_EQ(countOf(message, text), 1) << text;
        }
        EXPECT_NE(message.find("ports.conf"), std::string::npos);
        // Said by the map, a port is not tried as well: no open error of its own.
        EXPECT_EQ(view.eventLogBox.find(":Error:"), std::string::npos);
        EXPECT_EQ(message.find("could not be opened"), std::string::npos);
        // The scan ended before the popup waited.
        EXPECT_EQ(countOf(logAtPopup, "=> END OF SCAN: No Instrument found\n"), 1);
        EXPECT_EQ(statusAtPopup, "No Instrument found");
        dialogs.onCall = nullptr;
    }
}

TEST_F(PortMapMessagesTest, anAbsentDeviceBesideAnInstrumentIsSaidAndTheInstrumentFound) {
    startInstruments({"type=17,channels=1,serial=PM-1"});
    const std::string missing = dataDir.path().string() + "/ttyACM9";
    dataDir.write("ports.conf", dataDir.read("ports.conf") + "COM4=" + missing + "\n");
    std::string statusAtMessage;
    dialogs.onCall = [&](const DialogCall& call) {
        if (call.title == kPortTroubleTitle) statusAtMessage = view.statusLine;
    };
    scan();
    dialogs.onCall = nullptr;
    EXPECT_EQ(app->station().records.table.InstrumentCount, 1);
    const std::string line = "ports.conf: COM4=" + missing + ": no such device";
    EXPECT_EQ(countOf(view.eventLogBox, line), 1);
    EXPECT_EQ(countOf(troubleMessage(), line), 1);
    EXPECT_FALSE(dialogs.saw("No Instrument found"));
    // The status line said the scan's end while the message waited.
    EXPECT_EQ(statusAtMessage, "Found 1 Instrument");
    // The excluded-ports panel marks it.
    EXPECT_EQ(provider->deviceNote(4), "absent");
    EXPECT_EQ(provider->deviceNote(1), "");
    // Once a terminal stands at the path (plugged in later), it is no longer marked.
    std::filesystem::create_symlink(provider->deviceName(1), missing);
    EXPECT_EQ(provider->deviceNote(4), "");
}

}  // namespace
}  // namespace tvx
