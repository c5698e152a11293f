// File transfers of the real core with instrument-sim's Instrument on a real pseudo-terminal,
// through the termios layer and the real waits: what is uploaded comes back byte for byte,
// and a download cut half-way leaves the earlier file as it was.

#include <gtest/gtest.h>

#include <filesystem>

#include "FakeMainView.h"
#include "PtyAppFixture.h"
#include "TempDir.h"
#include "transfer/XModem.h"
#include "serialcmd/BlockTransfer.h"

namespace tvx {
namespace {

class FileTransfersPtyTest : public test::PtyAppFixture {
  protected:
    // One simulated Instrument on COM1, found by a scan; its setup view shown.
    Application& startWith(const char* profileText) {
        startInstruments({profileText});
        buildApp(view);
        app->InitApplication();
        app->SetupMainPanel();
        app->MenuFndInst();
        app->waitForScan();
        app->ChangeDevice(0);
        EXPECT_EQ(app->operatingMode(), OperatingMode::Configuration);
        return *app;
    }
    std::string relayFile() {
        std::string text;
        instruments[0].withEngine([&](SimInstrument& s) {
            text.assign(s.relayConditions().begin(), s.relayConditions().end());
        });
        return text;
    }

    test::TempDir userDir;
    test::FakeMainView view;
};

TEST_F(FileTransfersPtyTest, uploadedFileComesBackByteForByte) {
    Application& a = startWith("type=17,channels=2,serial=XF-1");
    std::string text;
    for (int i = 1; text.size() < 3000; ++i) {
        text += "R" + std::to_string(i % 4 + 1) + "  CH" + std::to_string(i % 16 + 1) +
                "  ABOVE  " + std::to_string(40 + i) + ".0 C  " + std::to_string(i % 9) + " s\r\n";
    }
    userDir.write("conditions.txt", text);
    dialogs.answerFile((userDir.path() / "conditions.txt").string());
    ASSERT_EQ(a.transfers().UploadKSVRelayConditionFile(), XModemResult::Ok);
    EXPECT_TRUE(dialogs.saw("File upload finished."));
    EXPECT_EQ(relayFile(), text);

    std::filesystem::create_directories(userDir.path() / "back");
    dialogs.answerFolder((userDir.path() / "back").string());
    ASSERT_EQ(a.transfers().DownloadKSVRelayConditionFile(), XModemResult::Ok);
    EXPECT_TRUE(dialogs.saw("File download finished."));
    EXPECT_EQ(userDir.read("back/relayconditions.txt"), text);

    // The Instrument is back to normal and the port to the standard settings: a block read
    // works without a new scan.
    ComPort* port = a.comPorts().port(1);
    ASSERT_NE(port, nullptr);
    std::array<std::uint8_t, 128> block{};
    EXPECT_EQ(ReadConfInfo(*port, clock, block), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + 96), "XF-1");
}

TEST_F(FileTransfersPtyTest, downloadCutHalfWayLeavesTheEarlierFileAndNoPartialFile) {
    Application& a = startWith("type=17,channels=2,serial=XF-2,fault=transfer-cut:3");
    instruments[0].withEngine([](SimInstrument& s) {
        s.setRelayConditions(std::vector<std::uint8_t>(2000, 'r'));  // 16 packets
    });
    userDir.write("relayconditions.txt", "the earlier file\r\n");

    dialogs.answerFolder(userDir.path().string());
    EXPECT_EQ(a.transfers().DownloadKSVRelayConditionFile(), XModemResult::PortError);
    int packets = 0;
    instruments[0].withEngine([&](SimInstrument& s) { packets = s.fileTransfer().packets(); });
    EXPECT_EQ(packets, 3) << "the line was cut half-way, not before the transfer began";
    EXPECT_TRUE(dialogs.saw("File download failed: "));
    EXPECT_FALSE(dialogs.saw("File download finished."));
    EXPECT_EQ(userDir.read("relayconditions.txt"), "the earlier file\r\n");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(userDir.path())) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"relayconditions.txt"});
}

}  // namespace
}  // namespace tvx
