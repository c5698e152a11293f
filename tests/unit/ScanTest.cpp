// The COM port scan against simulated Instruments on scripted ports. The scan's threads
// wait on the virtual clock side by side, as they would on the real one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>
#include <sstream>

#include "AppFixture.h"
#include "app/PortScan.h"

namespace tvx {
namespace {

// Runs the application's start-up before each test. Scans then see only the ports a test adds to
// the simulated set.
class ScanTest : public test::AppFixture {
  protected:
    void SetUp() override { app.InitApplication(); }
};

TEST_F(ScanTest, excludedPortsAreNeverOpened) {
    attach(5, "type=17,channels=4,serial=EX-5");
    // The array counts from 0, so index 2 is COM3 and index 4 is COM5. COM5 carries an Instrument
    // that would be found if the exclusion were ignored.
    app.station().settings.record.ExcludedPorts[2] = 1;
    app.station().settings.record.ExcludedPorts[4] = 1;
    EXPECT_EQ(app.ScanComPorts(), 0);
    EXPECT_EQ(ports.openCount(3), 0);
    EXPECT_EQ(ports.openCount(5), 0);
    // The port between the two excluded ones is still tried, once.
    EXPECT_EQ(ports.openCount(4), 1);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "Warning");
    EXPECT_EQ(dialogs.calls[0].text, "No Instrument found");
    EXPECT_EQ(eventLines("=> END OF SCAN: No Instrument found\n"), 1);
    EXPECT_FALSE(cursor.busy());
}

TEST_F(ScanTest, fiveInstrumentsGiveFourSlotsAndTheFifthPortIsNeverOpened) {
    for (int com = 1; com <= 5; ++com)
        attach(com, "type=5,channels=2,serial=FIVE-" + std::to_string(com));
    EXPECT_EQ(app.ScanComPorts(), 4);
    // With all four slots filled the scan must end before COM5, although an Instrument is waiting
    // there.
    EXPECT_EQ(ports.openCount(5), 0);
    for (int slot = 0; slot < 4; ++slot) {
        // Slots count from 0 and COM ports from 1, so slot 0 holds COM1.
        EXPECT_EQ(app.station().records.table.ComPort[slot], slot + 1);
        EXPECT_EQ(serialText(app.station().records.eeprom[slot].SerialNumber),
                  "FIVE-" + std::to_string(slot + 1));
        EXPECT_EQ(ports.openHandles(slot + 1), 1) << "the port stays open";
    }
    EXPECT_EQ(eventLines("=> COM2:Found Tolvane serial FIVE-2 (Instrument 2)\n"), 1);
    EXPECT_EQ(eventLines("=> END OF SCAN: Found 4 Instruments\n"), 1);
}

TEST_F(ScanTest, instrumentSilentAtFirstReadIsFoundAtTheSecondAfterOneSecond) {
    attach(2, "type=17,channels=1,serial=LATE,fault=no-first-echo");
    EXPECT_EQ(app.ScanComPorts(), 1);
    EXPECT_EQ(app.station().records.table.ComPort[0], 2);
    // The 0.1 s listen for a stream before anything is sent, two configuration reads
    // (0.81 s each), the 1.0 s wait, one channel read, and the 0.1 s pause before COM7 as
    // the scan goes on.
    EXPECT_EQ(clock.totalDelayed(), seconds(0.1 + 0.81 * 3 + 1.0 + 0.1));
    EXPECT_EQ(eventLines("=> END OF SCAN: Found 1 Instrument\n"), 1);
}

// What a port hears before the scan sends anything, and what the scan makes of it.
struct LeftTalkingCase {
    const char* name;
    const char* instrument;  // a simulated Instrument's profile; null: a foreign device
    double period;           // seconds between the unasked lines; 0: the port is quiet
    double firstAfter;       // seconds from the scan's start to the first of them
    bool stopSent;           // the scan sends the stop command
    const char* line;        // the port's event line
};

// GoogleTest calls this to show a failing parameter by its name instead of as raw bytes.
void PrintTo(const LeftTalkingCase& c, std::ostream* os) {
    *os << c.name;
}

class LeftTalkingTest : public ScanTest, public ::testing::WithParamInterface<LeftTalkingCase> {};

// Sets up a port that may already be talking when the scan opens it. An Instrument's stream must
// be stopped with the stop command and the Instrument found; any other device must be sent the two
// configuration reads and no stop command.
TEST_P(LeftTalkingTest, anInstrumentLeftStreamingIsStoppedAndFoundOtherTalkGetsNothingMore) {
    const LeftTalkingCase& c = GetParam();
    auto port = std::make_shared<ScriptedPort>(clock);
    std::shared_ptr<SimInstrument> sim;
    std::string unasked = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    if (c.instrument != nullptr) {
        sim = std::make_shared<SimInstrument>(test::simProfile(c.instrument));
        // The program that started the stream was killed: nobody sent the stop.
        const std::string start = "ta+\r";
        // Puts the simulated Instrument into streaming before the scan begins; the output this
        // causes is thrown away, since nobody was listening then.
        sim->consume(std::span(reinterpret_cast<const std::uint8_t*>(start.data()), start.size()));
        (void)sim->takeOutput();
        // For an Instrument the unasked line is a temperature record in its own format, replacing
        // the foreign device's text.
        unasked = SimInstrument::formatRecord(2, 61.25, 'C');
        // Until it is stopped, the Instrument's answers come behind its stream.
        port->setResponder([sim](std::span<const std::uint8_t> written, ScriptedPort& p) {
            sim->consume(written);
            // The stream is queued for a whole minute in advance. Once the Instrument has taken
            // the stop command, the lines that have not arrived yet must be withdrawn, or it would
            // seem to go on streaming.
            if (!sim->streaming()) p.dropUnarrived();
            p.feed(sim->takeOutput());
        });
    }
    if (c.period > 0.0) {
        const std::vector<std::uint8_t> line(unasked.begin(), unasked.end());
        // Queues lines for 60 virtual seconds: with a period of 0.0625 s that is 960 of them,
        // enough to outlast the identification.
        for (int i = 0; i * c.period < 60.0; ++i)
            port->feedAfter(seconds(c.firstAfter + i * c.period), line);
    }
    ports.addPort(1, port);
    EXPECT_EQ(app.ScanComPorts(), c.instrument != nullptr ? 1 : 0);
    const std::vector<std::uint8_t> sent = port->written();
    const std::string text(sent.begin(), sent.end());
    // The stop command may stand anywhere among the bytes sent. It must be there exactly in the
    // cases that expect it, so a quiet Instrument is not sent one either.
    EXPECT_EQ(text.find("ta-") != std::string::npos, c.stopSent) << text;
    EXPECT_EQ(eventLines(c.line), 1) << view.eventLogBox;
    if (c.instrument != nullptr) {
        EXPECT_EQ(serialText(app.station().records.eeprom[0].SerialNumber), "LEFT");
        // A stream line left among the answers would spoil a channel block and leave an error
        // line.
        EXPECT_EQ(eventLines("ERR:"), 0) << "every channel block was read";
    } else {
        // '}' asks for the configuration block. A device that never answers properly gets the
        // request twice and is then left alone.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), '}'), 2) << "two configuration reads";
    }
}

// The first line at 0.03 s falls into the 0.1 s the scan listens before sending anything. The one
// at 0.25 s comes after that, so the slow stream is noticed only later, yet with the same event
// line. The last argument turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeftTalkingTest,
    ::testing::Values(
        LeftTalkingCase{"quietInstrument", "type=17,channels=4,serial=LEFT", 0.0, 0.0, false,
                        "=> COM1:Found"},
        LeftTalkingCase{"fastStreamHeardBeforeAnythingIsSent", "type=17,channels=4,serial=LEFT",
                        0.0625, 0.03, true,
                        "=> COM1:Temperature stream stopped before identification\n"},
        LeftTalkingCase{"slowStreamHeardInTheWaitBeforeTheSecondRead",
                        "type=5,channels=4,serial=LEFT", 0.3, 0.25, true,
                        "=> COM1:Temperature stream stopped before identification\n"},
        LeftTalkingCase{"foreignDeviceTalkingOnItsOwn", nullptr, 0.05, 0.0, false,
                        "=> COM1:No instrument found\n"},
        LeftTalkingCase{"foreignDeviceSilent", nullptr, 0.0, 0.0, false,
                        "=> COM1:No instrument found\n"}),
    [](const ::testing::TestParamInfo<LeftTalkingCase>& info) { return info.param.name; });

TEST_F(ScanTest, channelBlockThatNeverAnswersGetsSixAttemptsAndOneLine) {
    attach(1, "type=5,channels=4,serial=DEAD,fault=dead-channel:2");
    EXPECT_EQ(app.ScanComPorts(), 1);
    const auto sent = sims[0]->port()->written();
    // '~' asks for a channel block: three good channels take one request each and the dead one
    // takes six, nine in all.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '~'), 4 - 1 + 6);
    // The simulator's profile counts channels from 1 and the event line from 0, so dead channel 2
    // is reported as ch1. -101 appears once, not per attempt.
    EXPECT_EQ(eventLines("=>   ERR:-101 while loading ch1 parameters for Instrument 1\n"), 1);
    // A block that could not be read does not take its channel out of the count.
    EXPECT_EQ(app.station().records.table.TotalChannels, 4);
}

TEST_F(ScanTest, channelBlocksAndFirstChannelsOfTwoInstruments) {
    attach(3, "type=17,channels=8,serial=EIGHT");
    test::SimulatedPort& wendal = attach(6, "type=7,channels=4,serial=WENDAL");
    // Index 5 is COM6, the second Instrument's port. The flag must reach that Instrument's slot
    // and not slot 0.
    app.station().settings.record.PortFlags[5] = 1;
    EXPECT_EQ(app.ScanComPorts(), 2);
    EXPECT_EQ(app.station().records.devFile[0].FirstChannel, 0);
    // Global channels are numbered through the slots: eight from the first Instrument, so the
    // second starts at 8 and the total is 12.
    EXPECT_EQ(app.station().records.devFile[1].FirstChannel, 8);
    EXPECT_EQ(app.station().records.devFile[0].PortFlag, 0);
    EXPECT_EQ(app.station().records.devFile[1].PortFlag, 1);
    EXPECT_EQ(app.station().records.table.TotalChannels, 12);
    // The whole 128-byte configuration block must arrive unchanged, byte for byte as the simulated
    // memory holds it.
    EXPECT_EQ(
        std::memcmp(&app.station().records.eeprom[1], wendal.instrument().memory().config().data(), 128), 0);
    for (int ch = 0; ch < 4; ++ch) {
        const auto& block = wendal.instrument().memory().channel(ch);
        // The records are indexed by channel first and slot second; slot 1 is the Wendal.
        EXPECT_EQ(std::memcmp(&app.station().records.channels[ch][1], block.data(), 116), 0) << ch;
    }
    // A Wendal also gives its local channel info after each channel block.
    const auto sent = wendal.port()->written();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 'z'), 4);
    EXPECT_EQ(eventLines("Creating configuration file for EIGHT"), 1);
    EXPECT_EQ(app.station().records.table.SelectedInstrument, 0);
}

TEST_F(ScanTest, busyAndFailingPortsAreLoggedAndClosed) {
    // Both errors are met by going on to the next port. A port in use has its own word, any other
    // failure is shown with its number, here -8.
    ports.setOpenError(2, kComInUse);
    ports.setOpenError(3, kComBadSettings);
    EXPECT_EQ(app.ScanComPorts(), 0);
    EXPECT_EQ(eventLines("=> COM2:Busy\n"), 1);
    EXPECT_EQ(eventLines("=> COM3:Error:-8\n"), 1);
    EXPECT_EQ(eventLines("=> COM1:"), 0) << "a port without a device is skipped silently";
}

TEST_F(ScanTest, portsThatOpenWithoutAnInstrumentAreLoggedResetAndClosed) {
    // What comes back on COM1 after the configuration-block request.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> reply;  // empty: nothing at all
        int reads;                        // configuration reads the scan makes
        const char* line;
    };
    // The right length, 1 + 128 bytes, but it opens with '{' instead of the '}' that was sent, so
    // the echo alone is at fault.
    std::vector<std::uint8_t> wrongEcho(1 + 128, 0x41);
    wrongEcho[0] = '{';
    // The echo is right but only 50 of 128 bytes follow. That gives an error with the byte count
    // instead of a second read.
    std::vector<std::uint8_t> shortBlock(1 + 50, 0x42);
    shortBlock[0] = '}';
    const Case cases[] = {
        {"no echo", {}, 2, "=> COM1:No instrument found\n"},
        {"wrong echo", wrongEcho, 2, "=> COM1:No instrument found\n"},
        {"short configuration block", shortBlock, 1, "=> COM1: error:50 !\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round puts a new scripted port on COM1, so the bytes counted below belong to this
        // case only.
        auto port = std::make_shared<ScriptedPort>(clock);
        // The responder captures its own copy of the reply and does not rely on the case table.
        const std::vector<std::uint8_t> reply = c.reply;
        port->setResponder([reply](std::span<const std::uint8_t> written, ScriptedPort& p) {
            // Replies only to a configuration request; anything else the scan writes stays
            // unanswered.
            if (!reply.empty() && std::count(written.begin(), written.end(), '}') > 0)
                p.feed(reply);
        });
        ports.addPort(1, port);
        // eventLines counts in the whole box, so lines of the previous round have to go first.
        view.eventLogBox.clear();
        EXPECT_EQ(app.ScanComPorts(), 0);
        EXPECT_EQ(eventLines(c.line), 1) << view.eventLogBox;
        const auto sent = port->written();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), '}'), c.reads);
        EXPECT_EQ(ports.openHandles(1), 0) << "the port is closed";
        // The slot is reset: nothing of what the port sent is left in its identity.
        const DeviceEEprom& e = app.station().records.eeprom[0];
        // These are the values of an empty slot: type 0, one channel and the serial "No SN". The
        // 0x42 bytes of the short block must not survive in them.
        EXPECT_EQ(e.TypeCode, 0);
        EXPECT_EQ(e.ChannelCount, 1);
        EXPECT_EQ(serialText(e.SerialNumber), "No SN");
        EXPECT_EQ(app.station().records.table.InstrumentCount, 0);
    }
}

TEST_F(ScanTest, portsThatExistButCannotBeOpenedSayWhyAndWhatToDo) {
    using Kind = PortOpenProblem::Kind;
    ports.setOpenError(1, kComNoDevice);  // simply absent: silent
    // The fields after the kind are device path, system error text, group, user, holding program
    // and its process number. An empty program name with process 0 means the holder is unknown,
    // which turns into "another program". COM1 has the same result code as COM2 but no such
    // details, and so counts as absent.
    ports.setOpenError(
        2, kComNoDevice,
        {Kind::PermissionDenied, "/dev/ttyUSB0", "Permission denied", "dialout", "alice", "", 0});
    ports.setOpenError(3, kComInUse,
                       {Kind::Busy, "/dev/ttyUSB1", "Resource busy", "", "", "socat", 4242});
    ports.setOpenError(4, kComInUse, {Kind::Busy, "/dev/ttyUSB2", "Resource busy", "", "", "", 0});
    ports.setOpenError(5, kComUnknownError,
                       {Kind::Other, "/dev/ttyS4", "Input/output error", "", "", "", 0});
    attach(6, "type=17,channels=1,serial=OK-6");

    // Five ports that cannot be opened do not stop the scan from reaching the Instrument on COM6.
    EXPECT_EQ(app.ScanComPorts(), 1);
    EXPECT_EQ(eventLines("=> COM1:"), 0) << "an absent port stays silent";
    EXPECT_EQ(eventLines("=> COM2:Permission denied: /dev/ttyUSB0 (group dialout)\n"), 1);
    EXPECT_EQ(eventLines("=> COM3:Busy: /dev/ttyUSB1 is held by socat (process 4242)\n"), 1);
    EXPECT_EQ(eventLines("=> COM4:Busy: /dev/ttyUSB2 is held by another program\n"), 1);
    EXPECT_EQ(eventLines("=> COM5:Error:-1 (Input/output error: /dev/ttyS4)\n"), 1);
    for (int com = 1; com <= 5; ++com) EXPECT_EQ(ports.openHandles(com), 0);

    // One message after the scan, after its last line.
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "Serial ports that cannot be used");
    const std::string& text = dialogs.calls[0].text;
    for (const char* part :
         {"COM2 (/dev/ttyUSB0): permission denied. The device belongs to the group 'dialout': "
          "add your user to the 'dialout' group (sudo usermod -aG dialout alice) and log in again.",
          "COM3 (/dev/ttyUSB1): in use by socat (process 4242).",
          "COM4 (/dev/ttyUSB2): in use by another program.",
          "COM5 (/dev/ttyS4): Input/output error."}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n in: " << text;
    }
    // Neither the absent port nor the working one belongs in the message.
    EXPECT_EQ(text.find("COM1"), std::string::npos);
    EXPECT_EQ(text.find("COM6"), std::string::npos);
    const auto end = view.eventLogBox.find("END OF SCAN: Found 1 Instrument");
    EXPECT_NE(end, std::string::npos);
}

TEST_F(ScanTest, scanButtonRefusesWhileTheAcquisitionViewIsShown) {
    attach(1, "type=17,channels=2,serial=ACQ");
    // The refusal depends on the selected view, so the test sets the acquisition view by hand
    // without starting an acquisition.
    app.station().records.table.SelectedInstrument = kAcquisitionView;
    app.FindDevice();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text,
              "You must return in System Configuration mode to scan COM Ports.");
    // The refusal must come before a port is touched.
    EXPECT_EQ(ports.openCount(1), 0);

    app.station().records.table.SelectedInstrument = 0;
    // The same button with an Instrument view selected. The scan runs on its own threads, so the
    // result can be read only after waitForScan.
    app.FindDevice();
    app.waitForScan();
    // A scan asked for by the operator ends in configuration mode, unlike the one at start-up,
    // which goes on to acquisition.
    EXPECT_EQ(app.operatingMode(), OperatingMode::Configuration);
    EXPECT_EQ(app.station().records.table.InstrumentCount, 1);
}

TEST_F(ScanTest, rescanClosesThePortsOfThePreviousScanFirst) {
    attach(1, "type=17,channels=2,serial=AGAIN");
    app.MenuFndInst();
    app.waitForScan();
    EXPECT_EQ(ports.openHandles(1), 1);
    app.MenuFndInst();
    app.waitForScan();
    // Two scans and still one open handle: the second scan must release the port first, or it
    // would find it held by the program itself.
    EXPECT_EQ(ports.openHandles(1), 1);
    EXPECT_EQ(ports.openCount(1), 2);
}

// Index 6 is COM7 and index 1 is COM2. The first argument of close_adv_port says whether the
// operator accepted; without that the panel closes and the settings stay as they were.
TEST_F(ScanTest, exclusionPanelStoresOnlyWhenAccepted) {
    app.MenuExcludePort();
    EXPECT_TRUE(view.portPanelOpen);
    std::array<int, 32> excluded{}, flags{};
    excluded[6] = 1;
    flags[1] = 1;
    app.close_adv_port(false, excluded, flags);
    EXPECT_EQ(app.station().settings.record.ExcludedPorts[6], 0);
    EXPECT_FALSE(view.portPanelOpen);

    app.MenuExcludePort();
    app.close_adv_port(true, excluded, flags);
    EXPECT_EQ(app.station().settings.record.ExcludedPorts[6], 1);
    EXPECT_EQ(app.station().settings.record.PortFlags[1], 1);
}

// ---- Port by port, side by side -------------------------------------------------------

// The event lines from the last scan's first line on, without their time stamps.
std::vector<std::string> scanLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("=> ");
        if (at == std::string::npos) continue;
        line = line.substr(at + 3);
        // The opening line of a scan discards what was gathered before, so only the last scan
        // remains, starting with this line.
        if (line == "SYSTEM IS SCANNING COM PORTS FOR NEW INSTRUMENTS") lines.clear();
        lines.push_back(line);
    }
    return lines;
}

// The two spaces are what is left of the event line "=>   ERR:" after the arrow and one space have
// been cut.
bool isChannelError(const std::string& line) {
    return line.rfind("  ERR:", 0) == 0;
}

// `actual` holds the lines of `portByPort` in the same order, except that a channel-block
// error line may come later, though never before its Instrument was found.
void expectPortByPortLines(const std::vector<std::string>& actual,
                           const std::vector<std::string>& portByPort) {
    // Lines other than channel errors must match in exact order.
    auto others = [](std::vector<std::string> lines) {
        std::erase_if(lines, isChannelError);
        return lines;
    };
    // Channel errors are compared as sorted lists: the same lines equally often, wherever they
    // stand.
    auto errors = [](const std::vector<std::string>& lines) {
        std::vector<std::string> e;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(e), isChannelError);
        std::sort(e.begin(), e.end());
        return e;
    };
    EXPECT_EQ(others(actual), others(portByPort));
    EXPECT_EQ(errors(actual), errors(portByPort));
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (!isChannelError(actual[i])) continue;
        // The error line ends with the Instrument's number, so its last word is looked for in
        // "(Instrument 1)" at the end of a "Found" line.
        const std::string instrument = actual[i].substr(actual[i].rfind(' ') + 1);
        const auto found = std::find_if(actual.begin(), actual.end(), [&](const std::string& line) {
            return line.find(":Found ") != std::string::npos &&
                   line.ends_with("(Instrument " + instrument + ")");
        });
        // When no such line exists, `found` is the end of the list and its distance exceeds i, so
        // the check fails in that case as well.
        EXPECT_LT(found - actual.begin(), static_cast<std::ptrdiff_t>(i)) << actual[i];
    }
}

// The seconds of the day of each time-stamped line of system.log.
std::vector<int> fileStamps(const std::string& file) {
    std::vector<int> stamps;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);) {
        int h = 0, m = 0, sec = 0;
        if (line.size() > 18 && line[8] == '-' &&
            std::sscanf(line.c_str() + 9, "%d:%d:%d", &h, &m, &sec) == 3) {
            stamps.push_back(h * 3600 + m * 60 + sec);
        }
    }
    return stamps;
}

// One arrangement of ports and the result it must give. comPorts and firstChannels have one entry
// per slot filled, and their length is also the number of Instruments expected.
struct PortByPortCase {
    std::string name;
    std::vector<std::pair<int, std::string>> instruments;  // COM port, simulator profile
    std::vector<std::pair<int, int>> openErrors;           // COM port, open result
    std::vector<int> excluded;                             // COM ports
    std::vector<std::string> filesSaved;  // serial numbers whose Instrument file exists
    // What a scan of one port after the other makes of it:
    std::vector<std::string> lines;
    std::vector<int> comPorts;  // slot by slot
    std::vector<int> firstChannels;
    int totalChannels = 0;
};

void PrintTo(const PortByPortCase& c, std::ostream* os) {
    *os << c.name;
}

// Shares the application set-up with ScanTest but takes its cases from the list further down.
class ScanOrderTest : public test::AppFixture,
                      public ::testing::WithParamInterface<PortByPortCase> {
  protected:
    void SetUp() override { app.InitApplication(); }
};

// Differs from 250, the limit of a newly created file, so it shows whether a saved file was really
// loaded.
constexpr float kSavedAlarm = 123.5f;

// The scan works on several Instruments at once, and this test holds it to the result of trying
// one port after the other: the same slots, channel numbers, files and order of event lines.
TEST_P(ScanOrderTest, slotsFilesAndEventLinesComeOutAsPortByPort) {
    const PortByPortCase& c = GetParam();
    for (const auto& [com, profile] : c.instruments) attach(com, profile);
    for (const auto& [com, code] : c.openErrors) ports.setOpenError(com, code);
    for (int com : c.excluded) app.station().settings.record.ExcludedPorts[com - 1] = 1;
    for (const std::string& serial : c.filesSaved) {
        InstrumentRecords saved;
        ResetDevFile(saved, 0);
        saved.devFile[0].AlarmHigh[0] = kSavedAlarm;
        // 99 and the port flag below are wrong on purpose. The scan has to replace both, since
        // channel numbers depend on the slots before and the flag comes from the settings.
        saved.devFile[0].FirstChannel = 99;
        saved.devFile[0].PortFlag = 1;
        dataDir.write(
            instrumentFileName(serial),
            std::string(reinterpret_cast<const char*>(&saved.devFile[0]), sizeof(DevFile)));
    }

    const int found = app.ScanComPorts();

    // ASSERT, because the loop reads comPorts and firstChannels by slot and would run past their
    // ends if more Instruments were found.
    ASSERT_EQ(found, static_cast<int>(c.comPorts.size()));
    for (int slot = 0; slot < found; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(app.station().records.table.ComPort[slot], c.comPorts[slot]);
        const DevFile& f = app.station().records.devFile[slot];
        EXPECT_EQ(f.FirstChannel, c.firstChannels[slot]);
        EXPECT_EQ(f.PortFlag, 0) << "the port flag of the settings, not of the file";
        const std::string serial = serialText(app.station().records.eeprom[slot].SerialNumber);
        const bool saved = std::count(c.filesSaved.begin(), c.filesSaved.end(), serial) > 0;
        // The saved alarm limit must survive for an Instrument with a file; the others get the
        // default of 250.
        EXPECT_EQ(f.AlarmHigh[0], saved ? kSavedAlarm : 250.0f) << serial;
    }
    // Slots beyond the last Instrument must be left empty, even when the scan tried other ports
    // after it.
    for (int slot = found; slot < kMaxInstruments; ++slot)
        EXPECT_EQ(app.station().records.eeprom[slot].TypeCode, 0);
    EXPECT_EQ(app.station().records.table.TotalChannels, c.totalChannels);
    for (int com = 1; com <= ComPorts::kMaxPort; ++com) {
        const bool kept = std::count(c.comPorts.begin(), c.comPorts.end(), com) > 0;
        // Exactly the ports that filled a slot stay open, with one handle each; busy, failing,
        // empty and surplus ports hold none.
        EXPECT_EQ(ports.openHandles(com), kept ? 1 : 0) << "COM" << com;
        if (std::count(c.excluded.begin(), c.excluded.end(), com) > 0) {
            EXPECT_EQ(ports.openCount(com), 0) << "COM" << com;
        }
    }

    const std::string file = dataDir.read("system.log");
    expectPortByPortLines(scanLines(view.eventLogBox), c.lines);
    EXPECT_EQ(scanLines(file), scanLines(view.eventLogBox)) << "file and box in one order";
    const std::vector<int> stamps = fileStamps(file);
    // A line held back to keep the port order must carry the time of its writing; with the time of
    // its event the stamps would run backwards.
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end())) << "each line stamped as written";
    EXPECT_FALSE(cursor.busy());
}

// In the first case the Instrument on excluded COM5 is ignored, so COM6 becomes Instrument 1. In
// the second only FIVE-2 has a file and is loaded, not created. In the third LATE needs a second
// read but keeps slot 0 ahead of THEN, whose channels start at 1. In the last the dead channel
// still counts: 4 + 3 is 7, and NEXT starts at 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanOrderTest,
    ::testing::Values(
        PortByPortCase{"exclusionsBusyAndFailingPorts",
                       {{5, "type=5,channels=4,serial=FIVE"}, {6, "type=5,channels=3,serial=SIX"}},
                       {{2, kComInUse}, {4, kComBadSettings}},
                       {3, 5},
                       {},
                       {"SYSTEM IS SCANNING COM PORTS FOR NEW INSTRUMENTS", "COM2:Busy",
                        "COM4:Error:-8", "COM6:Found Tolvane serial SIX (Instrument 1)",
                        "Creating configuration file for SIX", "END OF SCAN: Found 1 Instrument"},
                       {6},
                       {0},
                       3},
        PortByPortCase{
            "fiveInstrumentsFillFourSlots",
            {{1, "type=5,channels=2,serial=FIVE-1"},
             {2, "type=5,channels=2,serial=FIVE-2"},
             {3, "type=5,channels=2,serial=FIVE-3"},
             {4, "type=5,channels=2,serial=FIVE-4"},
             {5, "type=5,channels=2,serial=FIVE-5"}},
            {},
            {},
            {"FIVE-2"},
            {"SYSTEM IS SCANNING COM PORTS FOR NEW INSTRUMENTS",
             "COM1:Found Tolvane serial FIVE-1 (Instrument 1)",
             "Creating configuration file for FIVE-1",
             "COM2:Found Tolvane serial FIVE-2 (Instrument 2)",
             "Loading configuration file for FIVE-2",
             "COM3:Found Tolvane serial FIVE-3 (Instrument 3)",
             "Creating configuration file for FIVE-3",
             "COM4:Found Tolvane serial FIVE-4 (Instrument 4)",
             "Creating configuration file for FIVE-4", "END OF SCAN: Found 4 Instruments"},
            {1, 2, 3, 4},
            {0, 2, 4, 6},
            8},
        PortByPortCase{
            "instrumentFoundAtTheSecondConfigurationRead",
            {{2, "type=5,channels=1,serial=LATE,fault=no-first-echo"},
             {3, "type=7,channels=2,serial=THEN"}},
            {},
            {},
            {},
            {"SYSTEM IS SCANNING COM PORTS FOR NEW INSTRUMENTS",
             "COM2:Found Tolvane serial LATE (Instrument 1)",
             "Creating configuration file for LATE", "COM3:Found Wendal serial THEN (Instrument 2)",
             "Creating configuration file for THEN", "END OF SCAN: Found 2 Instruments"},
            {2, 3},
            {0, 1},
            3},
        PortByPortCase{"deadChannelLineMayFollowTheNextPort",
                       {{1, "type=5,channels=4,serial=DEAD,fault=dead-channel:2"},
                        {2, "type=7,channels=3,serial=NEXT"}},
                       {},
                       {},
                       {},
                       {"SYSTEM IS SCANNING COM PORTS FOR NEW INSTRUMENTS",
                        "COM1:Found Tolvane serial DEAD (Instrument 1)",
                        "Creating configuration file for DEAD",
                        "  ERR:-101 while loading ch1 parameters for Instrument 1",
                        "COM2:Found Wendal serial NEXT (Instrument 2)",
                        "Creating configuration file for NEXT", "END OF SCAN: Found 2 Instruments"},
                       {1, 2},
                       {0, 4},
                       7}),
    [](const ::testing::TestParamInfo<PortByPortCase>& info) { return info.param.name; });

TEST_F(ScanTest, channelBlocksOfDifferentInstrumentsAreReadSideBySide) {
    // Virtual seconds from the scan's start to the first and the last block request.
    struct Reads {
        double first = 0.0;
        double last = 0.0;
        int count = 0;
    };
    std::array<Reads, 4> reads;
    // The responders are called from the scan's threads, several at a time, and share the table of
    // readings.
    std::mutex readsMutex;
    for (int com = 1; com <= 4; ++com) {
        test::SimulatedPort& sim =
            attach(com, "type=5,channels=16,serial=SIDE-" + std::to_string(com));
        SimInstrument& instrument = sim.instrument();
        Reads& r = reads[static_cast<std::size_t>(com - 1)];
        // The captures bind to the objects themselves, because the local references `r` and
        // `instrument` end with each turn of the loop while the responder lives on.
        sim.port()->setResponder([&, &r = r, &instrument = instrument](
                                     std::span<const std::uint8_t> bytes, ScriptedPort& p) {
            if (std::find(bytes.begin(), bytes.end(), '~') != bytes.end()) {
                std::lock_guard lock(readsMutex);
                const double at = std::chrono::duration<double>(clock.elapsed()).count();
                // The post-increment makes the first request set both times; later ones move only
                // `last`.
                if (r.count++ == 0) r.first = at;
                r.last = at;
            }
            // This responder must pass the bytes to the Instrument and send back its output
            // itself, otherwise the scan would get no answers.
            instrument.consume(bytes);
            p.feed(instrument.takeOutput());
        });
    }
    ASSERT_EQ(clock.elapsed(), Clock::Duration::zero());
    EXPECT_EQ(app.ScanComPorts(), 4);
    const auto took = clock.elapsed();

    EXPECT_EQ(app.station().records.table.TotalChannels, 64);
    // Sixteen channels and sixteen requests: nothing was asked twice because threads got in each
    // other's way.
    for (std::size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(reads[i].count, 16) << i;
    // Each Instrument's blocks are being read while the one found before it is still read.
    for (std::size_t i = 1; i < reads.size(); ++i)
        EXPECT_LT(reads[i].first, reads[i - 1].last) << i;
    // One port after the other, the fixed waits alone add up to more than 50 s; side by
    // side the scan lasts about as long as one Instrument (16 blocks of 0.81 s) plus the
    // identification of the four.
    EXPECT_GT(clock.totalDelayed(), seconds(50));
    EXPECT_LT(took, seconds(20));
}

TEST_F(ScanTest, startUpTickStartsOneScanWhoseEndStartsAcquisition) {
    attach(1, "type=5,channels=2,serial=UP");
    // The first tick after start-up begins the scan by itself, with no command from the operator.
    app.Timer100msTick();
    EXPECT_TRUE(app.scanInProgress());
    EXPECT_TRUE(view.scanInProgress);
    EXPECT_TRUE(cursor.busy());
    EXPECT_EQ(app.operatingMode(), OperatingMode::Startup) << "the records are the scan's until its end";
    // An Instrument is attached, but the count stays 0 until the scan's results are handed over at
    // its end.
    EXPECT_EQ(app.station().records.table.InstrumentCount, 0);
    // A tick during the scan must not start a second one; the single opening of COM1 and the
    // single scan line below confirm it.
    app.Timer100msTick();
    app.waitForScan();
    EXPECT_FALSE(app.scanInProgress());
    EXPECT_FALSE(view.scanInProgress);
    EXPECT_FALSE(cursor.busy());
    EXPECT_EQ(app.operatingMode(), OperatingMode::Acquisition);
    EXPECT_EQ(ports.openCount(1), 1);
    EXPECT_EQ(eventLines("SYSTEM IS SCANNING"), 1);
}

// A first scan provides a connected Instrument, so the commands given during the second would have
// something to act on. Each must be refused without a popup, a change of mode or a byte to the
// Instrument.
TEST_F(ScanTest, commandsThatWouldDisturbTheScanRefuseUntilItsEndIsHandedOver) {
    test::SimulatedPort& sim = attach(1, "type=5,channels=2,serial=KEEP");
    app.MenuFndInst();
    app.waitForScan();
    ASSERT_EQ(app.operatingMode(), OperatingMode::Configuration);
    ASSERT_EQ(app.station().records.table.InstrumentCount, 1);
    // Forgets earlier popups, so that the check at the end speaks only of the refused commands.
    dialogs.calls.clear();

    app.MenuFndInst();
    ASSERT_TRUE(app.scanInProgress());
    // Each would talk to the Instrument, switch the mode, use the records or show a popup.
    app.FindDevice();
    app.MenuFndInst();
    app.ChangeDevice(kAcquisitionView);
    app.ChangeDevice(1);
    feed.Open_Trends();
    feed.Open_Digital();
    dataLog.StartLogging(false);  // without a target this would say so
    app.MenuSaveInst();
    app.MenuRstInst();
    // Would write a new unit into the Instrument; the check of byte 6 of its configuration memory
    // below shows that nothing arrived.
    app.edits().Modif_EEprom(InstrumentEdits::Setting::Unit, 1);
    console.OpenConsole();
    app.modbus().MB_Config();
    app.transfers().UploadKSVRelayConditionFile();
    app.transfers().DownloadKSVRelayConditionFile();
    app.transfers().DownloadKSVTemperatureLogFile();
    app.DisconnectAll();
    EXPECT_TRUE(app.scanInProgress());
    app.waitForScan();

    EXPECT_TRUE(dialogs.calls.empty());
    // One opening per completed scan. Had FindDevice or the menu started a scan during the second
    // one, there would be more.
    EXPECT_EQ(ports.openCount(1), 2) << "one more scan, not three";
    EXPECT_EQ(eventLines("SYSTEM IS SCANNING"), 2);
    EXPECT_EQ(eventLines("DISCONNECT ALL"), 0);
    EXPECT_FALSE(app.acquisitionTimerExists());
    EXPECT_EQ(app.operatingMode(), OperatingMode::Configuration);
    EXPECT_EQ(app.station().records.table.SelectedInstrument, 0);
    EXPECT_EQ(app.station().records.table.InstrumentCount, 1);
    EXPECT_EQ(sim.instrument().memory().config()[6], 0) << "the unit was not changed";
    EXPECT_FALSE(console.open());
    EXPECT_FALSE(app.openWindows().modbus);
}

TEST_F(ScanTest, quitDuringTheScanStopsItAtTheNextExchangeThenQuitsInOrder) {
    test::SimulatedPort& first = attach(1, "type=5,channels=16,serial=QUIT-1");
    test::SimulatedPort& second = attach(2, "type=5,channels=16,serial=QUIT-2");
    // The third channel block request on COM2 is held until the quit has been asked.
    std::promise<void> reached, resume;
    std::shared_future<void> resumed = resume.get_future().share();
    int requests = 0;
    SimInstrument& instrument = second.instrument();
    second.port()->setResponder([&](std::span<const std::uint8_t> bytes, ScriptedPort& p) {
        // The counter moves only on block requests, and the value 3 is met once; setting the
        // promise a second time would throw.
        if (std::find(bytes.begin(), bytes.end(), '~') != bytes.end() && ++requests == 3) {
            reached.set_value();
            resumed.wait();
        }
        instrument.consume(bytes);
        p.feed(instrument.takeOutput());
    });
    app.MenuFndInst();
    reached.get_future().wait();
    // The quit is accepted but only noted: it is pending, and the view is not asked to close while
    // the scan is under way.
    EXPECT_TRUE(app.QuitApplication(true));
    EXPECT_TRUE(app.quitPending());
    EXPECT_FALSE(view.quitRequested);
    resume.set_value();
    app.waitForScan();

    EXPECT_TRUE(view.quitRequested);
    EXPECT_FALSE(app.quitPending());
    auto requestsOn = [](test::SimulatedPort& sim) {
        const auto sent = sim.port()->written();
        return std::count(sent.begin(), sent.end(), '~');
    };
    // The third request was already out when the quit came, so its answer is still taken; a fourth
    // would mean the scan had not looked at the quit between exchanges.
    EXPECT_EQ(requestsOn(second), 3) << "the exchange under way ends, no other starts";
    // COM1 was not held by the test, but it too must stop before its sixteenth block.
    EXPECT_LT(requestsOn(first), 16);
    EXPECT_TRUE(dialogs.calls.empty());
    // Both Instruments found so far are kept and their files saved, after the scan's end.
    const std::string& box = view.eventLogBox;
    const auto end = box.find("=> END OF SCAN: Interrupted\n");
    const auto saved1 =
        box.find("=> Instrument 1 configuration file successfully saved as QUIT-1\n");
    const auto saved2 =
        box.find("=> Instrument 2 configuration file successfully saved as QUIT-2\n");
    // find gives npos, the largest value, for missing text, so the two order checks alone could
    // pass with a line absent. Checking the first and the last position against npos closes that
    // gap for all three.
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(end, saved1);
    EXPECT_LT(saved1, saved2);
    EXPECT_NE(saved2, std::string::npos);
    EXPECT_EQ(app.operatingMode(), OperatingMode::Configuration);
}

TEST(ScanStatusText, showsThePortTriedAndEveryInstrumentStillReadingItsBlocks) {
    struct Case {
        ScanProgress progress;
        const char* text;
    };
    // The fields are the port being tried, then per slot the channel being read and the number of
    // channels. Port 0 leaves out the port part, and a slot with 0 channels is not listed. Slots
    // count from 0, so values at index 1 show as Instrument 2. With nothing to tell, the general
    // text appears.
    const Case cases[] = {
        {{}, "Scanning COM ports ..."},
        {{5, {}, {}}, "Scanning COM5 ..."},
        {{0, {0, 7, 0, 0}, {0, 16, 0, 0}}, "Instrument 2: channel 7 of 16"},
        {{9, {3, 0, 1, 0}, {4, 0, 16, 0}},
         "Scanning COM9 ... | Instrument 1: channel 3 of 4 | Instrument 3: channel 1 of 16"},
    };
    for (const Case& c : cases) EXPECT_EQ(scanStatusText(c.progress), c.text);
}

}  // namespace
}  // namespace tvx
