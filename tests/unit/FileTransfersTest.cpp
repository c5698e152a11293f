// The relay-condition and temperature-log transfers on the real core, with a simulated
// Instrument (its own XMODEM side) behind a scripted port and a virtual clock: the popups and
// their order, what goes to the Instrument and when, the port settings, and what is reported
// when a transfer fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "AppFixture.h"
#include "app/FileTransfers.h"
#include "transfer/XModem.h"

namespace tvx {
namespace {

using DialogKind = DialogCall::Kind;

constexpr PortSettings kStandard{9600, 0, 8, 1, 2048, 512};

// Compares the four line settings and leaves out the two remaining numbers of kStandard.
bool sameSettings(const PortSettings& a, const PortSettings& b) {
    return a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits &&
           a.stopBits == b.stopBits;
}

class FileTransfersTest : public test::AppFixture {
  protected:
    // Each test starts with the application initialised and its main panel set up, in that order.
    void SetUp() override {
        app.InitApplication();
        app.SetupMainPanel();
    }
    // An Instrument found on COM 1 by the user's scan; its setup view shown.
    test::SimulatedPort& scanOne(std::string_view profile = "type=17,serial=RC-1") {
        // The simulated Instrument has to be on the port before the scan starts, and the scan has
        // to end before slot 0 is selected.
        test::SimulatedPort& sim = attach(1, profile);
        app.MenuFndInst();
        app.waitForScan();
        app.ChangeDevice(0);
        // Drops the traffic and popups of the scan, so the tests see only what their own commands
        // cause.
        sim.port()->clearWritten();
        dialogs.calls.clear();
        return sim;
    }
    [[nodiscard]] std::string sent(test::SimulatedPort& sim) const {
        const auto w = sim.port()->written();
        // Built from a range, so zero bytes inside the packets do not cut the text short.
        return std::string(w.begin(), w.end());
    }
    [[nodiscard]] std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        // Keeps the message popups and skips file and folder dialogs, so its indexes differ from
        // those of dialogs.calls.
        for (const DialogCall& c : dialogs.calls) {
            if (c.kind == DialogKind::Message) texts.push_back(c.title + ": " + c.text);
        }
        return texts;
    }
    // The line settings of the opens of COM 1 since `from`.
    [[nodiscard]] std::vector<PortSettings> opensSince(std::size_t from) const {
        const auto all = ports.openSettings(1);
        // The limit turns a start beyond the last open into an empty list instead of an invalid
        // range.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    [[nodiscard]] std::string relayFile(test::SimulatedPort& sim) {
        const auto& f = sim.instrument().relayConditions();
        return std::string(f.begin(), f.end());
    }

    // Refers to the object inside the application, which belongs to the base class and is
    // therefore built first.
    FileTransfers& transfers = app.transfers();
};

TEST_F(FileTransfersTest, uploadSendsTheFileBetweenItsPopupsAndTheInstrumentKeepsIt) {
    test::SimulatedPort& sim = scanOne();
    // 29 + 1500 + 2 = 1531 characters. That is more than one packet even at XMODEM's larger size
    // of 1024, and no multiple of 128, so the last packet needs padding that must not end up in
    // the stored file.
    const std::string text = "R1  CH1  ABOVE  75.5 C  5 s\r\n" + std::string(1500, '#') + "\r\n";
    dataDir.write("mine.txt", text);
    const std::string path = (dataDir.path() / "mine.txt").string();
    dialogs.answerFile(path);
    // Taken before the command, so that opens made by the scan are left out of the count.
    const std::size_t opens = ports.openSettings(1).size();

    EXPECT_EQ(transfers.UploadKSVRelayConditionFile(), XModemResult::Ok);

    ASSERT_EQ(dialogs.calls.size(), 3u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogKind::File);
    EXPECT_EQ(dialogs.calls[0].fileRequest.title,
              "Select the relay conditions file to upload to the device");
    EXPECT_EQ(dialogs.calls[0].fileRequest.filter, "*.txt");
    EXPECT_FALSE(dialogs.calls[0].fileRequest.mayCreate);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Message: Will now attempt to upload relay conditions file " + path,
                              "Message: File upload finished."}));
    EXPECT_EQ(relayFile(sim), text);
    const std::string w = sent(sim);
    // rfind with position 0 tests whether the text starts with the command. The packets follow it,
    // and a line end closes the exchange after the transfer.
    EXPECT_EQ(w.rfind("relayup\r\n", 0), 0u);
    EXPECT_EQ(w.substr(w.size() - 2), "\r\n");
    EXPECT_FALSE(sim.port()->xonXoff());
    // Standard settings first, the transfer settings for the transfer, standard ones again.
    const auto settings = opensSince(opens);
    // Each change of settings opens the port again, so the list of opens shows the order of the
    // changes.
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_TRUE(sameSettings(settings[0], kStandard));
    EXPECT_TRUE(sameSettings(settings[1], kTransferPortSettings));
    EXPECT_TRUE(sameSettings(settings[2], kStandard));
    EXPECT_EQ(eventLines("Relay conditions upload to Instrument 1 finished"), 1);
}

TEST_F(FileTransfersTest, downloadsSendTheCommandBeforeTheirPopupAndReconfigureAfterIt) {
    struct Case {
        XModemResult (FileTransfers::*command)();
        const char* noticeTitle;
        const char* noticeText;
        const char* folderTitle;
    };
    const Case cases[] = {
        {&FileTransfers::DownloadKSVRelayConditionFile,
         "Select a local folder to save the relay conditions file to",
         "In the next dialog window, please select a local folder to save the relay conditions "
         "file to. You can ignore the '(*.*)' at the bottom of the dialog window.",
         "Select a local folder to save the relay conditions file to"},
        {&FileTransfers::DownloadKSVTemperatureLogFile,
         "Select a local folder to save the temperature log file to",
         "In the next dialog window, please select a local folder to save the temperature log "
         "file to. You can ignore the '(*.*)' at the bottom of the dialog window.",
         "Select a local folder to save the log file to"},
    };
    test::SimulatedPort& sim = scanOne();
    const std::string folder = (dataDir.path() / "down").string();
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderTitle);
        dialogs.calls.clear();
        sim.port()->clearWritten();
        // Both commands save under this name. Without the removal, the second round could pass on
        // the file left by the first.
        std::filesystem::remove(folder + "/relayconditions.txt");
        dialogs.answerFolder(folder);
        const std::size_t opens = ports.openSettings(1).size();
        std::string sentAtPopup;
        std::size_t opensAtPopup = 0;
        // Called while a popup is being shown, which makes it possible to record what had been
        // sent and opened at that moment; afterwards only the totals could be seen.
        dialogs.onCall = [&](const DialogCall& call) {
            if (call.text.rfind("Will now attempt to download", 0) == 0) {
                sentAtPopup = sent(sim);
                opensAtPopup = ports.openSettings(1).size() - opens;
            }
        };

        EXPECT_EQ((transfers.*c.command)(), XModemResult::Ok);
        // The callback refers to variables of this round of the loop and must not outlive them.
        dialogs.onCall = nullptr;

        ASSERT_EQ(dialogs.calls.size(), 4u);
        EXPECT_EQ(dialogs.calls[0].title, c.noticeTitle);
        EXPECT_EQ(dialogs.calls[0].text, c.noticeText);
        EXPECT_EQ(dialogs.calls[1].kind, DialogKind::Folder);
        EXPECT_EQ(dialogs.calls[1].title, c.folderTitle);
        EXPECT_EQ(dialogs.calls[2].text,
                  "Will now attempt to download relayconditions.txt to " + folder);
        EXPECT_EQ(dialogs.calls[3].text, "File download finished.");
        EXPECT_EQ(sentAtPopup, "relaydown\r\n") << "the command goes out before the popup";
        EXPECT_EQ(opensAtPopup, 1u) << "only the standard settings before the popup closes";
        const auto settings = opensSince(opens);
        ASSERT_EQ(settings.size(), 3u);
        EXPECT_TRUE(sameSettings(settings[1], kTransferPortSettings));
        EXPECT_TRUE(sameSettings(settings[2], kStandard));
        // The Instrument's file, without the padding of the last packet.
        EXPECT_EQ(dataDir.read("down/relayconditions.txt"), relayFile(sim));
        // After the last packet a line end goes out, as it does after an upload.
        EXPECT_EQ(sent(sim).substr(sent(sim).size() - 2), "\r\n");
    }
}

TEST_F(FileTransfersTest, cancelledDialogsAndUnusableFilesSendNothing) {
    // A regular file, given below as the answer to the folder dialog.
    dataDir.write("plain", "x");
    struct Case {
        const char* name;
        XModemResult (FileTransfers::*command)();
        // Without a value the user has closed the dialog. That is no error, so those cases expect
        // Ok.
        std::optional<std::string> answer;
        XModemResult expected;
        const char* message;  // the start of the message shown, or "" for none
    };
    const std::string missing = (dataDir.path() / "missing.txt").string();
    const std::string plain = (dataDir.path() / "plain").string();
    const std::string noFolder = (dataDir.path() / "no-such-folder").string();
    const Case cases[] = {
        {"upload, no file chosen", &FileTransfers::UploadKSVRelayConditionFile, std::nullopt, XModemResult::Ok,
         ""},
        {"relay download, no folder", &FileTransfers::DownloadKSVRelayConditionFile, std::nullopt,
         XModemResult::Ok, ""},
        {"log download, no folder", &FileTransfers::DownloadKSVTemperatureLogFile, std::nullopt, XModemResult::Ok,
         ""},
        {"upload of a missing file", &FileTransfers::UploadKSVRelayConditionFile, missing,
         XModemResult::FileError, "The relay conditions file "},
        {"upload of a folder", &FileTransfers::UploadKSVRelayConditionFile, dataDir.path().string(),
         XModemResult::FileError, "The relay conditions file "},
        {"download into a file", &FileTransfers::DownloadKSVRelayConditionFile, plain,
         XModemResult::FileError, "The folder "},
        {"download into a missing folder", &FileTransfers::DownloadKSVTemperatureLogFile, noFolder,
         XModemResult::FileError, "The folder "},
    };
    test::SimulatedPort& sim = scanOne();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.calls.clear();
        // An upload asks for a file and a download for a folder, so the answer has to be prepared
        // for the matching dialog.
        if (c.command == &FileTransfers::UploadKSVRelayConditionFile) {
            dialogs.answerFile(c.answer);
        } else {
            dialogs.answerFolder(c.answer);
        }
        EXPECT_EQ((app.transfers().*c.command)(), c.expected);
        // Nothing was written to the port since scanOne() or in any earlier case, so a bad choice
        // is found before the command goes out.
        EXPECT_EQ(sent(sim), "");
        const std::vector<std::string> shown = messages();
        // A cancelled download has already shown its notice about the folder dialog, so that text
        // may be the last message. A cancelled upload shows none.
        if (*c.message == '\0') {
            EXPECT_TRUE(shown.empty() ||
                        shown.back().find("In the next dialog") != std::string::npos);
        } else {
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.back().rfind(std::string("Message: ") + c.message, 0), 0u)
                << shown.back();
        }
        // This popup announces the transfer itself, so its absence shows that the command ended
        // before that stage.
        EXPECT_FALSE(dialogs.saw("Will now attempt"));
    }
}

TEST_F(FileTransfersTest, failedTransfersSayWhyKeepTheOldFileAndReturnTheInstrumentToNormal) {
    // An Instrument that never answers the transfer: the sender waits a minute for it, the
    // receiver asks ten times.
    auto silent = std::make_shared<ScriptedPort>(clock);
    ports.addPort(1, silent);
    // A port that never answers cannot be found by a scan, so the Instrument is entered by hand:
    // slot 0, its COM port, and Configuration mode, since transfers do nothing in Acquisition.
    placeInstrument(0, 17, 8, "SILENT");
    app.station().records.table.ComPort[0] = 1;
    app.SetOperatingMode(OperatingMode::Configuration, 0);

    dataDir.write("mine.txt", "R1 CH1 ABOVE 80 C\r\n");
    dialogs.answerFile((dataDir.path() / "mine.txt").string());
    // The minute of waiting passes on the virtual clock, not in real time.
    EXPECT_EQ(transfers.UploadKSVRelayConditionFile(), XModemResult::TimedOut);
    EXPECT_FALSE(dialogs.saw("File upload finished."));
    EXPECT_TRUE(
        dialogs.saw("File upload failed: the Instrument did not answer in time (error -101)."));
    EXPECT_EQ(eventLines("Relay conditions upload to Instrument 1 failed, error -101"), 1);

    dataDir.write("relayconditions.txt", "the good old file\r\n");
    // Separates the upload's bytes from those of the download, whose ending is checked below.
    silent->clearWritten();
    dialogs.answerFolder(dataDir.path().string());
    EXPECT_EQ(transfers.DownloadKSVRelayConditionFile(), XModemResult::TimedOut);
    EXPECT_TRUE(dialogs.saw("File download failed: "));
    EXPECT_FALSE(dialogs.saw("File download finished."));
    // The old file has the name the download would use, so it may be replaced only once a transfer
    // has succeeded.
    EXPECT_EQ(dataDir.read("relayconditions.txt"), "the good old file\r\n");
    // Counts each name that contains this text, so a partial file with an added prefix or ending
    // is found as well. The one entry allowed is the old file.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dataDir.path())) {
        entries += e.path().filename().string().find("relayconditions") != std::string::npos;
    }
    EXPECT_EQ(entries, 1u) << "no partial file left behind";
    const auto w = silent->written();
    // The closing line end is sent after a failure too, and the last open of the port is back at
    // the standard settings.
    EXPECT_EQ(std::string(w.end() - 2, w.end()), "\r\n");
    EXPECT_TRUE(sameSettings(ports.openSettings(1).back(), kStandard));
}

TEST_F(FileTransfersTest, commandsDoNothingInAcquisitionOrWithoutAnInstrument) {
    using Command = XModemResult (FileTransfers::*)();
    const Command commands[] = {&FileTransfers::UploadKSVRelayConditionFile,
                                &FileTransfers::DownloadKSVRelayConditionFile,
                                &FileTransfers::DownloadKSVTemperatureLogFile};
    test::SimulatedPort& sim = scanOne();
    app.ChangeDevice(1);  // an empty slot
    // Ok here means that there was nothing to do, not that a transfer took place.
    for (Command c : commands) EXPECT_EQ((transfers.*c)(), XModemResult::Ok);
    EXPECT_FALSE(transfers.available());
    app.ChangeDevice(kAcquisitionView);
    ASSERT_EQ(app.operatingMode(), OperatingMode::Acquisition);
    // Changing the view may send something itself; cleared so that only the commands are judged.
    sim.port()->clearWritten();
    for (Command c : commands) EXPECT_EQ((transfers.*c)(), XModemResult::Ok);
    EXPECT_FALSE(transfers.available());
    // Not cleared since scanOne(), so this covers the empty slot as well as Acquisition.
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(sent(sim), "");
    app.ChangeDevice(0);
    EXPECT_TRUE(transfers.available());
}

// A runner that lets a quit signal arrive while the transfer runs, as the program's progress
// window does.
class QuitDuringTransfer final : public TransferRunner {
  public:
    explicit QuitDuringTransfer(Application& app) : m_app(app) {}
    // Runs the transfer on a second thread and, once the third packet is in flight, quits on the
    // calling thread. The join has to come after the quit: the responder holds the worker until
    // the cancel is requested, so joining first would never end.
    XModemResult run(const std::string&, XModemProgress& progress,
                     const std::function<XModemResult()>& work) override {
        // Has to be set before the worker starts, because the responder reads through this pointer
        // from the worker's thread.
        running = &progress;
        XModemResult result = XModemResult::Ok;
        std::thread worker([&] { result = work(); });
        while (!inFlight) std::this_thread::yield();
        m_app.QuitApplication(false);
        worker.join();
        // Read after the join, which makes the worker's plain write to it visible here.
        return result;
    }
    // Both members are atomic because the thread in run() and the worker share them.
    std::atomic<XModemProgress*> running{nullptr};
    std::atomic<bool> inFlight{false};

  private:
    Application& m_app;
};

TEST_F(FileTransfersTest, quitDuringATransferCancelsItFirst) {
    test::SimulatedPort& sim = scanOne();
    QuitDuringTransfer runner(app);
    // Holds the address of a local object, so it is reset at the end of the test, before the
    // runner is destroyed.
    transfers.setRunner(&runner);
    // An Instrument that takes two packets and holds the third until the transfer is cancelled.
    int packets = 0;
    sim.port()->setResponder([&](std::span<const std::uint8_t> w, ScriptedPort& p) {
        // The command is nine bytes long. The 'C' is the XMODEM receiver's request to start in CRC
        // mode.
        if (w.size() == 9) p.feed(std::vector<std::uint8_t>{'C'});  // "relayup\r\n"
        // Shorter writes, such as the cancel bytes and the closing line end, get no answer and are
        // not counted as packets.
        if (w.size() < 100) return;
        // Packets one and two are acknowledged. The third sets inFlight, which lets run() go on to
        // quit, and then waits for the cancel.
        if (++packets < 3) {
            p.feed(std::vector<std::uint8_t>{kXmAck});
            return;
        }
        runner.inFlight = true;
        while (!runner.running.load()->cancelRequested) std::this_thread::yield();
    });
    // At least ten packets even at 1024 bytes each, so the transfer cannot be finished when the
    // third is held.
    dataDir.write("big.txt", std::string(10 * 1024, 'x'));
    dialogs.answerFile((dataDir.path() / "big.txt").string());

    EXPECT_EQ(transfers.UploadKSVRelayConditionFile(), XModemResult::CancelledByUser);
    EXPECT_TRUE(view.quitRequested);
    EXPECT_FALSE(dialogs.saw("File upload"));  // no popup once the program is ending
    const std::string w = sent(sim);
    // 0x18 is CAN; two in a row tell an XMODEM receiver to give up, so it is not left waiting for
    // more packets.
    EXPECT_NE(w.find("\x18\x18"), std::string::npos) << "the Instrument heard the cancel";
    // Even when cancelled by a quit, the exchange closes with the line end, sent after the cancel
    // bytes.
    EXPECT_EQ(w.substr(w.size() - 2), "\r\n");
    transfers.setRunner(nullptr);
}

}  // namespace
}  // namespace tvx
