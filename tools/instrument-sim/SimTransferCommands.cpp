// What a simulated Instrument does with the file-transfer commands.
//
// "relayup" makes it an XMODEM receiver: the file it receives becomes its relay-condition
// file. "relaydown" makes it an XMODEM sender of its relay-condition file (a built-in sample
// until a file was received). Until "\r" comes back after the transfer ended, every byte
// belongs to the transfer; a "\r" before the first packet ends the transfer mode as well.
// Either way the Instrument answers with its prompt and takes commands again. With the
// transfer-cut fault the line is cut once that many packets have moved.

#include "instrument-sim/SimInstrument.h"

namespace tvx {

namespace {

constexpr std::uint8_t kCr = 0x0D;

constexpr std::string_view kSampleRelayConditions =
    "# Relay conditions\r\n"
    "# relay  channel  condition  threshold  delay\r\n"
    "R1  CH1   ABOVE   80.0 C  5 s\r\n"
    "R1  CH2   ABOVE   80.0 C  5 s\r\n"
    "R2  CH3   BELOW    5.0 C  10 s\r\n"
    "R2  CH4   BELOW    5.0 C  10 s\r\n"
    "R3  ANY   SILENT  -       30 s\r\n"
    "R4  CH5   ABOVE  120.0 C  0 s\r\n"
    "R4  CH6   ABOVE  120.0 C  0 s\r\n"
    "R4  CH7   ABOVE  120.0 C  0 s\r\n"
    "R4  CH8   ABOVE  120.0 C  0 s\r\n"
    "# latching: R1 R2 off, R3 R4 on\r\n"
    "LATCH  R1 0  R2 0  R3 1  R4 1\r\n"
    "# hysteresis in degrees\r\n"
    "HYST  2.0\r\n";

}  // namespace

std::vector<std::uint8_t> SimInstrument::sampleRelayConditions() {
    return {kSampleRelayConditions.begin(), kSampleRelayConditions.end()};
}

void SimInstrument::registerTransferCommands() {
    addCommand("relayup", 0, [this](auto) { startTransfer(true); });
    addCommand("relaydown", 0, [this](auto) { startTransfer(false); });
}

void SimInstrument::startTransfer(bool receive) {
    m_transferStored = false;
    if (receive) {
        m_xmodem.startReceiving();
    } else {
        m_xmodem.startSending(m_relayConditions);
    }
    takeOverInput([this](std::uint8_t byte) { transferByte(byte); });
}

void SimInstrument::transferByte(std::uint8_t byte) {
    const bool waiting = m_xmodem.state() == SimXModem::State::Starting;
    if (byte == kCr && (waiting || m_xmodem.finished())) {
        m_xmodem.stop();
        releaseInput();
        reply(kPrompt);
        return;
    }
    m_xmodem.consume(byte);
    afterTransferStep();
}

void SimInstrument::afterTransferStep() {
    if (m_xmodem.receiving() && m_xmodem.state() == SimXModem::State::Succeeded &&
        !m_transferStored) {
        m_relayConditions = m_xmodem.received();
        m_transferStored = true;
    }
    if (m_faults.cutTransferAfter && m_xmodem.packets() >= *m_faults.cutTransferAfter &&
        !m_xmodem.finished() && m_xmodem.state() != SimXModem::State::Idle) {
        m_unplugDue = true;
    }
}

}  // namespace tvx
