// instrument-sim's file transfers: "relayup" and "relaydown" with the program's XMODEM on the
// other side of a scripted port, the simulated Instrument's own time-outs, cancels and the
// return to normal.

#include <gtest/gtest.h>

#include "ByteText.h"
#include "SimulatedPort.h"
#include "transfer/XModem.h"

namespace tvx {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::bytes;

// Tests file transfers with a simulated device at two levels. The first test sends and receives
// through a scripted port with the real XModem class, while the others feed single protocol bytes
// to the device and inspect what it puts out. A "relayup" or "relaydown" line puts the device into
// transfer mode, and a CR brings it back to the prompt, so a test must end one transfer before it
// gives the next command. Waiting is simulated, either by the virtual clock or by tick().
class SimFileTransferTest : public ::testing::Test {
  protected:
    void command(std::string_view text) { (void)port->write(bytes(text)); }

    // The order of these members matters: sim is built from clock and port is taken from sim, and
    // members are initialised in the order of declaration.
    VirtualClock clock;
    test::SimulatedPort sim{clock, test::simProfile("type=17,serial=XS-1")};
    std::shared_ptr<ScriptedPort> port = sim.port();
};

TEST_F(SimFileTransferTest, uploadedFileIsKeptAndSentBackThenTheInstrumentTakesCommands) {
    Bytes file;
    // The length is a multiple of neither 1024 nor 128, so the transfer cannot end on a full
    // packet, yet both comparisons below expect exactly 2500 bytes. Multiplying by 37, an odd
    // number, runs through all 256 byte values, control codes included.
    for (int i = 0; file.size() < 2500; ++i) file.push_back(static_cast<std::uint8_t>(i * 37));
    file.back() = '\n';
    command("relayup\r\n");
    XModemSettings oneK;
    oneK.packetSize = 1024;
    ASSERT_EQ(XModem(*port, clock, oneK).send(file), XModemResult::Ok);
    EXPECT_EQ(sim.instrument().relayConditions(), file);
    // Leaves transfer mode. The flush then drops the prompt, which would otherwise lie in front of
    // the next transfer's bytes.
    command("\r\n");
    (void)port->flushInput();

    command("relaydown\r\n");
    Bytes back;
    // The data arrives in pieces, so the callback appends each one.
    ASSERT_EQ(XModem(*port, clock).receive([&back](std::span<const std::uint8_t> b) {
        back.insert(back.end(), b.begin(), b.end());
        return true;
    }),
              XModemResult::Ok);
    EXPECT_EQ(back, file);

    // "\r\n" ends the transfer mode: the prompt, then the configuration block on request.
    (void)port->flushInput();
    command("\r\n");
    command("^}\r");
    // Three prompt bytes, the echoed '}' and the 128-byte block.
    Bytes answer(3 + 1 + 128);
    EXPECT_EQ(port->read(answer), static_cast<int>(answer.size()));
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 4), bytes("\r\n>}"));
}

TEST_F(SimFileTransferTest, instrumentSendsItsSampleWithTheChecksumWhenAskedWithNak) {
    SimInstrument& s = sim.instrument();
    s.consume(bytes("relaydown\r\n"));
    EXPECT_TRUE(s.takeOutput().empty()) << "a sender waits to be asked";
    // In XMODEM the receiver picks the check: NAK asks for the one-byte checksum, 'C' for a CRC.
    s.consume(Bytes{kXmNak});
    const Bytes packet = s.takeOutput();
    ASSERT_EQ(packet.size(), 3u + 128u + 1u);
    // The header is SOH, the packet number and its complement: 255 - 1 = 254.
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 3), (Bytes{kXmSoh, 1, 254}));
    const Bytes sample = SimInstrument::sampleRelayConditions();
    EXPECT_TRUE(std::equal(packet.begin() + 3, packet.begin() + 131, sample.begin()));
    EXPECT_EQ(packet.back(), xmodemChecksum(std::span(packet).subspan(3, 128)));
}

TEST_F(SimFileTransferTest, instrumentGivesUpCancelsAndReturnsToNormal) {
    SimInstrument& s = sim.instrument();
    // A receiver nobody sends to asks 20 times, 3 s apart, then cancels.
    s.consume(bytes("relayup\r\n"));
    Bytes out = s.takeOutput();
    // Twenty steps of 3 s make 60 s of virtual time. Output from before the first step is counted
    // too, and the total must be 20 requests and 5 CAN.
    for (int i = 0; i < 20; ++i) {
        s.tick(std::chrono::seconds(3));
        const Bytes more = s.takeOutput();
        out.insert(out.end(), more.begin(), more.end());
    }
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), Bytes(20, 'C'));
    EXPECT_EQ(Bytes(out.begin() + 20, out.end()), Bytes(5, kXmCan));
    EXPECT_EQ(s.fileTransfer().state(), SimXModem::State::Failed);
    // The failed upload has not touched the stored conditions.
    EXPECT_EQ(s.relayConditions(), SimInstrument::sampleRelayConditions());
    s.consume(bytes("\r\n"));
    EXPECT_EQ(s.takeOutput(), bytes(SimInstrument::kPrompt));

    // CAN CAN from the program stops a sender half-way; a CR before the start ends the mode.
    s.consume(bytes("relaydown\r\n"));
    s.consume(Bytes{'C'});
    (void)s.takeOutput();
    s.consume(Bytes{kXmCan, kXmCan});
    EXPECT_EQ(s.fileTransfer().state(), SimXModem::State::Failed);
    s.consume(bytes("\r"));
    s.consume(bytes("relaydown\r\n"));
    s.consume(bytes("\r"));
    // Nothing was taken since the cancel, so both prompts are here: one for the CR after the
    // failure, one for the CR that ended the second "relaydown" before any packet was requested.
    EXPECT_EQ(s.takeOutput(), bytes("\r\n>\r\n>"));
    EXPECT_EQ(s.fileTransfer().state(), SimXModem::State::Idle);
}

TEST_F(SimFileTransferTest, transferCutFaultCutsTheLineAfterItsPackets) {
    test::SimulatedPort cut(clock, test::simProfile("type=17,fault=transfer-cut:2"));
    SimInstrument& s = cut.instrument();
    s.consume(bytes("relaydown\r\n"));
    s.consume(Bytes{'C'});
    // 'C' starts the sending and each ACK confirms one packet. With a limit of 2 the line must
    // hold after the first ACK and be cut after the second.
    s.consume(Bytes{kXmAck});
    EXPECT_FALSE(s.unplugDue());
    s.consume(Bytes{kXmAck});
    EXPECT_TRUE(s.unplugDue());
}

}  // namespace
}  // namespace tvx
