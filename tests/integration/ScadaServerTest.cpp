// The SCADA server of the real program (termivox --headless) against instrument-sim, read by
// independent Modbus TCP clients: mbpoll and pymodbus (tests/peers/scada_probe.py), and raw
// frames that no client library would send.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "MosquittoBroker.h"
#include "TempDir.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

// Two simulated Instruments: global channels 1..4 (21.5, -60 below the default low limit of
// -50, 100, 260 above the default high limit of 250) and 5..6 (50, and 6 never streamed).
const char* const kFirstInstrument =
    "type=17,channels=4,serial=SC-1,temp1=21.5,temp2=-60,temp3=100,temp4=260";
// The second Instrument's channels are numbered on from the first one's four, so its own channels
// 1 and 2 are global channels 5 and 6, and silent:2 silences global channel 6.
const char* const kSecondInstrument = "type=17,channels=2,serial=SC-2,temp=50,fault=silent:2";

// Each test gets its own home folder and port. The calls go in a fixed order: writeScadaConf, then
// startStation, then a wait for the state the test needs, because the station is still scanning
// when startStation returns.
class ScadaServerTest : public ::testing::Test {
  protected:
    // The port is picked once, before anything listens on it; scada.conf and the clients then use
    // the same number.
    ScadaServerTest()
        : dataFolder(home.path() / ".local/share/Termivox"), port(test::freeLocalPort()) {
        std::filesystem::create_directories(dataFolder);
    }

    // Replaces the whole file, so a key given in an earlier call is gone unless it is given again.
    // The extra lines land under [modbus]. The temporary stream is closed at the end of the
    // statement, so the text is on disk before a SIGHUP asks for it.
    void writeScadaConf(const std::string& extra) {
        std::ofstream(dataFolder / "scada.conf")
            << "[modbus]\nenabled=true\nbind=127.0.0.1\nport=" << port << "\n"
            << extra;
    }

    // The simulator goes first and the station only once ports.conf exists, since that file names
    // the ports to scan. A failed ASSERT here leaves this helper only; the calling test goes on.
    void startStation(bool withInstruments = true) {
        std::vector<std::string> args = {INSTRUMENT_SIM_PATH, "--data-folder", dataFolder.string(),
                                         "--instrument", kFirstInstrument};
        // With false the first Instrument is still simulated; only the second is left out.
        if (withInstruments) {
            args.insert(args.end(), {"--instrument", kSecondInstrument});
        }
        ASSERT_TRUE(sim.start(args, {}, (home.path() / "sim.out").string(),
                              (home.path() / "sim.err").string()));
        // At most 100 waits of 50 ms, so about 5 s.
        for (int i = 0; i < 100 && !std::filesystem::exists(dataFolder / "ports.conf"); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(std::filesystem::exists(dataFolder / "ports.conf"));
        // HOME and XDG_DATA_HOME both lead to the temporary home, where the constructor made the
        // data folder. The bus address names a socket that does not exist, which keeps the desktop
        // session out of the test.
        ASSERT_TRUE(station.start({TERMIVOX_PATH, "--headless"},
                                  {"HOME=" + home.path().string(),
                                   "XDG_DATA_HOME=" + (home.path() / ".local/share").string(),
                                   "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"},
                                  (home.path() / "station.out").string(),
                                  (home.path() / "station.err").string()));
    }

    // Reads the file afresh at each call, so the text grows while the station runs.
    [[nodiscard]] std::string printed() const {
        return test::fileText(home.path() / "station.out");
    }

    // Runs a client to its end; its standard output.
    std::string run(const std::vector<std::string>& args) {
        // Every run writes an output file of its own (client1.out, client2.out and so on), so one
        // client's answer cannot be mistaken for another's. A client that fails or hangs marks the
        // test as failed, but the text it printed is still returned.
        test::ChildProcess p;
        const auto out = home.path() / ("client" + std::to_string(++runs) + ".out");
        EXPECT_TRUE(p.start(args, {}, out.string(), (home.path() / "client.err").string()));
        EXPECT_TRUE(p.wait(30s).has_value()) << args[0] << " did not end";
        return test::fileText(out);
    }

    // The results of pymodbus operations (see scada_probe.py), one object each.
    std::vector<QJsonObject> probe(const std::string& operations) {
        // The probe prints one line per operation, and a line that is not a JSON object becomes an
        // empty object. Results therefore stay in step with the operations and can be matched by
        // position.
        std::vector<QJsonObject> out;
        std::stringstream lines(
            run({"/usr/bin/python3", SCADA_PROBE_PATH, std::to_string(port), operations}));
        for (std::string line; std::getline(lines, line);)
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return out;
    }
    // Gives an empty object when nothing came back. Looking up a key in that yields 0, false, an
    // empty string or an empty array, so a test that expects one of these must also check
    // something else.
    QJsonObject probeOne(const std::string& operation) {
        auto all = probe("[" + operation + "]");
        return all.empty() ? QJsonObject{} : all.front();
    }
    // Reads input registers from unit 1. An exception or a lost connection gives an empty list, so
    // callers check the size before they index it.
    std::vector<int> registers(int address, int count) {
        std::vector<int> out;
        for (const auto& v : probeOne("[\"ir\"," + std::to_string(address) + "," +
                                      std::to_string(count) + ",1]")["registers"]
                                 .toArray())
            out.push_back(v.toInt());
        return out;
    }
    // The same for discrete inputs, one int of 0 or 1 for each bit.
    std::vector<int> bits(int address, int count) {
        std::vector<int> out;
        for (const auto& v : probeOne("[\"di\"," + std::to_string(address) + "," +
                                      std::to_string(count) + ",1]")["bits"]
                                 .toArray())
            out.push_back(v.toInt());
        return out;
    }

    // mbpoll's values, one per reference, as it prints them ("21.5", "nan", "65503 (-33)").
    std::vector<std::string> mbpoll(std::vector<std::string> options) {
        // The options stand between the port and the host; -1 makes mbpoll poll once and end
        // instead of repeating.
        std::vector<std::string> args = {"/usr/bin/mbpoll", "-m", "tcp", "-p",
                                         std::to_string(port)};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-1", "127.0.0.1"});
        std::vector<std::string> values;
        std::stringstream lines(run(args));
        for (std::string line; std::getline(lines, line);) {
            // Only a line that starts with a reference in brackets carries a value, and the value
            // is what follows the first tab. Banner and error lines are skipped, so a refused poll
            // gives an empty list.
            if (line.empty() || line[0] != '[') continue;
            const auto tab = line.find('\t');
            if (tab != std::string::npos) values.push_back(line.substr(tab + 1));
        }
        return values;
    }

    // Polls until `done` holds (the station scans and starts Acquisition first).
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 40s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(200ms);
        }
        // One more look after the deadline, for a condition that came true during the last sleep.
        return done();
    }

    // Acquisition runs, channel 6 has gone silent and both alarms are in.
    bool settled() { return registers(300, 6) == std::vector<int>{0, 2, 0, 1, 0, 3}; }

    void reload(const std::string& extra, const std::string& waitForLine) {
        // Counted before the signal is sent: the station may have printed the same line at its
        // start, so only a higher count shows that the new settings were taken.
        const std::size_t before = count(printed(), waitForLine);
        writeScadaConf(extra);
        station.signal(SIGHUP);
        ASSERT_TRUE(waitFor([&] { return count(printed(), waitForLine) > before; }, 10s))
            << printed();
    }

    // The search goes on one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // home is declared first because dataFolder is built from it, and because members are
    // destroyed in reverse order: both processes go before the folder they work in.
    test::TempDir home;
    std::filesystem::path dataFolder;
    int port;
    int runs = 0;
    test::ChildProcess sim;
    test::ChildProcess station;
};

// Reads the same map through two independent clients, first with the high word first, then after a
// reload with the low word first. Registers and bits narrower than 32 bits are checked once only,
// as word order does not touch them.
TEST_F(ScadaServerTest, readingsStatesAndBitsFollowTheSimulatedInstrumentsInEitherWordOrder) {
    writeScadaConf("word_order=big\n");
    startStation();
    ASSERT_TRUE(waitFor([this] { return settled(); })) << printed();

    // The floats and the tenths, as mbpoll reads them (1-based references there).
    EXPECT_EQ(mbpoll({"-t", "3:float", "-B", "-r", "1", "-c", "8"}),
              (std::vector<std::string>{"21.5", "-60", "100", "260", "50", "nan", "nan", "nan"}));
    // Reference 201 is address 200, where each channel has one signed register in tenths: 21.5
    // gives 215, and -60 gives -600, which is 65536 - 600 = 64936 unsigned. Channels 6 and 7 have
    // no reading and give -32768, where the floats above give nan.
    EXPECT_EQ(mbpoll({"-t", "3", "-r", "201", "-c", "7"}),
              (std::vector<std::string>{"215", "64936 (-600)", "1000", "2600", "500",
                                        "32768 (-32768)", "32768 (-32768)"}));
    // One state per channel from address 300: 0 for the readings within limits, 2 for -60 below
    // the low limit, 1 for 260 above the high limit, 3 for the silent channel 6, and 5 for
    // channels 7 and 8, which no Instrument has.
    EXPECT_EQ(registers(300, 8), (std::vector<int>{0, 2, 0, 1, 0, 3, 5, 5}));
    // Address 363 is 300 + 63, the state of channel 64, the last one in the block.
    EXPECT_EQ(registers(363, 1), (std::vector<int>{5}));

    // Per channel: high, low, fault, rate of rise, unacknowledged; then the station's bits.
    const std::vector<int> none(8, 0);
    // A channel's bit is at the base of its block plus the channel minus 1: the high alarm of
    // channel 4 is bit 3, and the low alarm of channel 2 is bit 101.
    EXPECT_EQ(bits(0, 8), (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(bits(100, 8), (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bits(200, 8), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(bits(300, 8), none);
    // Channel 6's silence is a sensor fault of the alarm center's, unacknowledged too.
    EXPECT_EQ(bits(400, 8), (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(bits(500, 4), (std::vector<int>{1, 0, 1, 1}));
    EXPECT_EQ(bits(0, 64).size(), 64u);

    // Mode 3, two Instruments, three active and three unacknowledged alarms (channel 6's
    // sensor fault among them), and a record time of the last seconds.
    const std::vector<int> status = registers(400, 7);
    ASSERT_EQ(status.size(), 7u);
    // Registers 401 to 404 only: 400 is the heartbeat, which changes between reads, and 405 and
    // 406 hold the record time checked next.
    EXPECT_EQ(std::vector<int>(status.begin() + 1, status.begin() + 5),
              (std::vector<int>{3, 2, 3, 3}));
    // The high word comes first here, so the words 1 and 2 would mean 65538. The 5 s allow for the
    // age of the last record and the time the read takes.
    const long recordTime = static_cast<long>(status[5]) * 65536 + status[6];
    EXPECT_LE(std::labs(recordTime - static_cast<long>(std::time(nullptr))), 5);
    // The heartbeat goes on.
    std::this_thread::sleep_for(1500ms);
    const std::vector<int> later = registers(400, 1);
    ASSERT_EQ(later.size(), 1u);
    // The heartbeat is 16 bits wide and may wrap between the reads: from 65534 to 3 the sum is (3
    // - 65534 + 65536) % 65536 = 5. Adding 65536 keeps the remainder from going negative.
    EXPECT_GT((later[0] - status[0] + 65536) % 65536, 0);

    // Eight registers make four floats of two registers each, so index 1 is channel 2 and index 3
    // is channel 4.
    const auto bigFloats = probeOne("[\"float\",0,8,\"big\"]")["floats"].toArray();
    ASSERT_EQ(bigFloats.size(), 4);
    EXPECT_EQ(bigFloats[1].toDouble(), -60.0);
    EXPECT_EQ(bigFloats[3].toDouble(), 260.0);

    // word_order=little, read again after SIGHUP: every 32-bit value low word first.
    reload("word_order=little\n", "SCADA server listening on 127.0.0.1:");
    // Without -B mbpoll takes the low word first, so the same readings must come out of the
    // swapped registers.
    EXPECT_EQ(mbpoll({"-t", "3:float", "-r", "1", "-c", "4"}),
              (std::vector<std::string>{"21.5", "-60", "100", "260"}));
    const auto littleFloats = probeOne("[\"float\",0,8,\"little\"]")["floats"].toArray();
    ASSERT_EQ(littleFloats.size(), 4);
    EXPECT_EQ(littleFloats[0].toDouble(), 21.5);
    // Register 405 now holds the low word and 406 the high one, the reverse of the sum made above.
    const std::vector<int> swapped = registers(405, 2);
    ASSERT_EQ(swapped.size(), 2u);
    EXPECT_LE(std::labs(static_cast<long>(swapped[1]) * 65536 + swapped[0] -
                        static_cast<long>(std::time(nullptr))),
              5);
}

// Goes from reads at the edges of the map to malformed frames and then to writes. The writes come
// last because the refusals need a station that has not been told to allow them.
TEST_F(ScadaServerTest, refusesWhatTheMapDoesNotHoldFramesThatAreNotModbusAndWritesUntilAllowed) {
    writeScadaConf("");
    startStation();
    ASSERT_TRUE(waitFor([this] { return settled(); })) << printed();

    struct Case {
        const char* operation;
        int exception;  // 0: answered
    };
    // The floats fill 0 to 127 (64 channels of two registers), so a read of 126 and 127 is
    // answered and one of 127 and 128 gets exception 2, as does any read that touches a gap
    // between blocks. 125 registers is the most for one read, so 126 gets exception 3. Holding
    // registers and coils get exception 1. Units 0 and 255 are answered like unit 1.
    const Case cases[] = {
        {R"(["ir",0,125,1])", 0},  {R"(["ir",126,2,1])", 0}, {R"(["ir",200,64,1])", 0},
        {R"(["ir",300,64,1])", 0}, {R"(["ir",400,7,1])", 0}, {R"(["di",400,64,1])", 0},
        {R"(["di",500,4,1])", 0},  {R"(["ir",0,2,0])", 0},   {R"(["ir",0,2,255])", 0},
        {R"(["ir",128,1,1])", 2},  {R"(["ir",127,2,1])", 2}, {R"(["ir",199,2,1])", 2},
        {R"(["ir",264,1,1])", 2},  {R"(["ir",364,1,1])", 2}, {R"(["ir",406,2,1])", 2},
        {R"(["ir",1000,1,1])", 2}, {R"(["di",64,1,1])", 2},  {R"(["di",63,2,1])", 2},
        {R"(["di",464,1,1])", 2},  {R"(["di",503,2,1])", 2}, {R"(["ir",0,126,1])", 3},
        {R"(["hr",0,1,1])", 1},    {R"(["coil",0,1,1])", 1}, {R"(["coils",1,[1,1],1])", 1},
    };
    // All operations go to one run of the probe as a single list; a comma is put in once the text
    // holds more than the opening bracket.
    std::string all = "[";
    for (const Case& c : cases) all += std::string(all.size() > 1 ? "," : "") + c.operation;
    const std::vector<QJsonObject> results = probe(all + "]");
    // Must hold before the loop, which pairs results and cases by index.
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].exception == 0) {
            EXPECT_FALSE(results[i].contains("exception") || results[i].contains("error"))
                << cases[i].operation << ": " << QJsonDocument(results[i]).toJson().toStdString();
        } else {
            // A result without an exception reads as 0 and never equals the code expected here, so
            // a lost answer fails as well.
            EXPECT_EQ(results[i]["exception"].toInt(), cases[i].exception) << cases[i].operation;
        }
    }
    // Another unit id gets no answer.
    EXPECT_TRUE(probeOne(R"(["ir",0,2,7])").contains("error"));

    // Raw frames: what cannot be framed closes the connection; a request of the wrong
    // length or a count of 0 is answered with exception 03; two requests at once get two
    // answers.
    struct RawCase {
        // A whole frame in hex: transaction id, protocol id and length of two bytes each, then
        // unit, function and data. The length counts from the unit on, so a read with address and
        // count has 1 + 1 + 2 + 2 = 6.
        const char* sent;
        const char* reply;
        bool closed;
    };
    // An exception reply sets the top bit of the function, 04 to 84 and 05 to 85, followed by the
    // code. The last case sends two requests together: register 0x0192 = 402 gives 0002, the two
    // Instruments, and bits 500 to 503 (1, 0, 1, 1) are packed lowest first as 1 + 4 + 8 = 0x0d.
    const RawCase raw[] = {
        {"000100010006010400000002", "", true},                     // protocol id 1
        {"0001000000010104", "", true},                             // length 1
        {"0001000001ff01040000000200", "", true},                   // length 511
        {"000200000003010400", "000200000003018403", false},        // too short for 04
        {"000300000006010400000000", "000300000003018403", false},  // count 0
        {"000400000006010500000001", "000400000003018501", false},  // a write, refused
        {"000500000006010401920001000600000006010201f40004",
         "00050000000501040200020006000000040102010d", false},
    };
    for (const RawCase& r : raw) {
        const QJsonObject got = probeOne(std::string("[\"raw\",\"") + r.sent + "\"]");
        EXPECT_EQ(got["reply"].toString().toStdString(), r.reply) << r.sent;
        EXPECT_EQ(got["closed"].toBool(), r.closed) << r.sent;
    }
    // The program is unaffected, and the first close was told.
    EXPECT_EQ(registers(300, 4), (std::vector<int>{0, 2, 0, 1}));
    EXPECT_NE(printed().find("SCADA server: the connection from 127.0.0.1 was closed: protocol id "
                             "1 is not Modbus (0)"),
              std::string::npos)
        << printed();

    // With allow_writes=true a coil acknowledges: channel 4's, then every alarm.
    reload("allow_writes=true\n", "acknowledgements allowed)");
    // Coils count channels from 1 because coil 0 stands for all of them: coil 4 is channel 4,
    // whose unacknowledged bit is at 403.
    EXPECT_TRUE(probeOne(R"(["coil",4,1,1])")["ok"].toBool());
    EXPECT_TRUE(waitFor([this] { return bits(400, 4) == std::vector<int>{0, 1, 0, 0}; }, 10s));
    EXPECT_EQ(registers(404, 1), std::vector<int>{2});  // channel 2's alarm, channel 6's fault
    EXPECT_TRUE(probeOne(R"(["coil",0,0,1])")["ok"].toBool());  // 0 does nothing
    // One past the last channel, 64.
    EXPECT_EQ(probeOne(R"(["coil",65,1,1])")["exception"].toInt(), 2);
    // Function 05 knows only the values ff00 and 0000, so 1234 is refused with exception 3.
    EXPECT_EQ(probeOne(R"(["raw","000600000006010500011234"])")["reply"].toString().toStdString(),
              "000600000003018503");
    // Writing several coils from address 0 reaches the same coil for all alarms, and the count of
    // 2 falls to 0.
    EXPECT_TRUE(probeOne(R"(["coils",0,[1],1])")["ok"].toBool());
    EXPECT_TRUE(waitFor([this] { return registers(404, 1) == std::vector<int>{0}; }, 10s));
    EXPECT_EQ(bits(400, 4), (std::vector<int>{0, 0, 0, 0}));
    // Still active: acknowledged, not gone.
    EXPECT_EQ(bits(0, 4), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_NE(printed().find("SCADA server: 127.0.0.1 acknowledged the alarms of CH 4 over Modbus "
                             "(1 acknowledged)"),
              std::string::npos)
        << printed();
}

TEST_F(ScadaServerTest, clientsNotAllowedOrBeyondMaxClientsAreClosedAtOnceWithOneLineAMinute) {
    writeScadaConf("allowed_clients=10.0.0.0/8, 192.168.7.7\n");
    startStation(false);
    ASSERT_TRUE(waitFor([this] { return count(printed(), "SCADA server listening") > 0; }, 20s));
    // These three connections and mbpoll's after them are refused within a minute, yet the log
    // line below must appear exactly once.
    for (int i = 0; i < 3; ++i) {
        const QJsonObject got = probeOne(R"(["raw","000100000006010400000002"])");
        EXPECT_TRUE(got["closed"].toBool());
        EXPECT_EQ(got["reply"].toString(), QString());
    }
    EXPECT_TRUE(mbpoll({"-t", "3", "-r", "1", "-c", "1"}).empty());
    ASSERT_TRUE(waitFor([this] { return count(printed(), "was refused") > 0; }, 5s));
    EXPECT_EQ(count(printed(),
                    "SCADA server: the connection from 127.0.0.1 was refused: not in "
                    "allowed_clients"),
              1u)
        << printed();

    // One client at most: a second one is closed while the first is served.
    reload("allowed_clients=127.0.0.0/8\nmax_clients=1\n", "clients from 127.0.0.0/8");
    // A plain socket, so that the connection stays open and idle while the probe tries to get in.
    const int first = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(first, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::this_thread::sleep_for(300ms);  // accepted before the second one comes
    const QJsonObject second = probeOne(R"(["raw","000100000006010400000002"])");
    EXPECT_TRUE(second["closed"].toBool());
    EXPECT_EQ(second["reply"].toString(), QString());
    // Transaction 9, protocol 0, length 6, unit 1, function 4, address 0x0192 = 402, count 1. The
    // answer shows that turning the second client away left the first one served.
    const unsigned char request[] = {0, 9, 0, 0, 0, 6, 1, 4, 1, 0x92, 0, 1};  // register 402
    ASSERT_EQ(::send(first, request, sizeof request, 0), static_cast<ssize_t>(sizeof request));
    unsigned char reply[16] = {};
    // 7 bytes of header, the function, the byte count and 2 bytes of data make 11.
    EXPECT_EQ(::recv(first, reply, sizeof reply, 0), 11);
    EXPECT_EQ(reply[7], 4);
    EXPECT_EQ(reply[8], 2);  // one register
    ::close(first);
}

}  // namespace
}  // namespace tvx
