/*
 * Runs one end of an XMODEM transfer as a state machine, driven by received bytes through
 * consume() and by elapsed time through tick(). A start call resets the shared counters and enters
 * Starting; the first packet header (receiving) or the peer's request (sending) moves it to
 * Running, and it ends in Succeeded or Failed. Both directions share the state, the wait timer,
 * the error count and the file buffer, so one object carries one transfer at a time. Everything it
 * sends leaves through the reply callback.
 */
#include "instrument-sim/SimXModem.h"

#include <algorithm>

namespace tvx {
namespace {

constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEot = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kPad = 0x1A;

constexpr SimXModem::Duration kRequestInterval = std::chrono::seconds(3);
constexpr SimXModem::Duration kByteGap = std::chrono::seconds(1);
constexpr SimXModem::Duration kPacketWait = std::chrono::seconds(10);

// Works bit by bit from the top, starting at 0. The cast drops the bit shifted out: the single
// byte 0x01 becomes 0x0100, reaches 0x8000 after seven shifts, and the eighth leaves 0x1021.
std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

}  // namespace

SimXModem::SimXModem(Reply reply) : m_reply(std::move(reply)) {}

void SimXModem::send(std::uint8_t byte) {
    m_reply(std::span<const std::uint8_t>(&byte, 1));
}

void SimXModem::fail() {
    const std::uint8_t cancel[] = {kCan, kCan, kCan, kCan, kCan};
    m_reply(cancel);
    m_state = State::Failed;
}

void SimXModem::stop() {
    m_state = State::Idle;
}

// Block numbers start at 1, not 0. The closing ask() also counts as the first request and restarts
// the timer.
void SimXModem::startReceiving() {
    m_receiving = true;
    m_state = State::Starting;
    m_file.clear();
    m_packet.clear();
    m_packets = 0;
    m_errors = 0;
    m_expected = 1;
    m_requests = 0;
    m_lastWasCan = false;
    ask('C');
}

void SimXModem::startSending(std::vector<std::uint8_t> file) {
    m_receiving = false;
    m_state = State::Starting;
    m_file = std::move(file);
    m_packets = 0;
    m_errors = 0;
    m_next = 0;
    m_eotDue = false;
    m_lastWasCan = false;
    m_waited = Duration{0};
}

void SimXModem::ask(std::uint8_t request) {
    ++m_requests;
    m_waited = Duration{0};
    send(request);
}

void SimXModem::consume(std::uint8_t byte) {
    // Bytes that arrive after the end, or while Idle, are dropped here, so they can't revive a
    // finished transfer.
    if (m_state != State::Starting && m_state != State::Running) return;
    if (m_receiving) {
        receiveByte(byte);
    } else {
        sendByte(byte);
    }
}

void SimXModem::tick(Duration elapsed) {
    if (m_state != State::Starting && m_state != State::Running) return;
    m_waited += elapsed;
    if (m_receiving) {
        if (m_state == State::Starting) {
            if (m_waited < kRequestInterval) return;
            // The request from startReceiving() counts too, so failure comes one interval after
            // request number kStartRequests.
            if (m_requests >= kStartRequests) {
                fail();
            } else {
                ask('C');
            }
            return;
        }
        // Inside a packet a short silence means lost bytes; between packets the peer gets longer.
        // Both cases end in a NAK and count as an error.
        if (!m_packet.empty() ? m_waited >= kByteGap : m_waited >= kPacketWait) packetFailed();
        return;
    }
    // Sending: the start waits for as long as it takes.
    if (m_state == State::Running && m_waited >= kPacketWait) {
        if (++m_errors >= kMaxErrors) {
            fail();
        } else {
            sendCurrent();
        }
    }
}

// ---- receiving ------------------------------------------------------------------------------

void SimXModem::receiveByte(std::uint8_t byte) {
    m_waited = Duration{0};
    if (m_packet.empty()) {
        // Two CANs in a row cancel, and only between packets: inside one, 0x18 is ordinary data.
        if (byte == kCan && m_lastWasCan) {
            m_state = State::Failed;
            return;
        }
        m_lastWasCan = byte == kCan;
        if (byte == kEot) {
            send(kAck);
            while (!m_file.empty() && m_file.back() == kPad) m_file.pop_back();
            m_state = State::Succeeded;
            return;
        }
        if (byte != kSoh && byte != kStx) return;  // noise between packets
        m_state = State::Running;
        // Header of 3, payload and 2 CRC bytes: 133 or 1029 in total.
        m_packetLength = 3 + (byte == kStx ? 1024 : 128) + 2;
    }
    m_packet.push_back(byte);
    if (m_packet.size() == m_packetLength) packetComplete();
}

void SimXModem::packetComplete() {
    const std::uint8_t block = m_packet[1];
    const std::size_t size = m_packetLength - 5;
    const auto payload = std::span<const std::uint8_t>(m_packet).subspan(3, size);
    const std::uint16_t crc = crc16(payload);
    // The block number and its complement must add up to 255, such as 5 and 250. The CRC arrives
    // high byte first.
    const bool intact = static_cast<std::uint8_t>(block + m_packet[2]) == 0xFF &&
                        m_packet[3 + size] == (crc >> 8) && m_packet[4 + size] == (crc & 0xFF);
    if (!intact) {
        packetFailed();
        return;
    }
    if (block == m_expected) {
        m_file.insert(m_file.end(), payload.begin(), payload.end());
        ++m_expected;
        ++m_packets;
        m_errors = 0;
    } else if (block != static_cast<std::uint8_t>(m_expected - 1)) {
        m_packet.clear();
        fail();
        return;
    }
    m_packet.clear();
    send(kAck);
}

void SimXModem::packetFailed() {
    m_packet.clear();
    m_waited = Duration{0};
    if (++m_errors >= kMaxErrors) {
        fail();
        return;
    }
    send(kNak);
}

// ---- sending --------------------------------------------------------------------------------

void SimXModem::sendCurrent() {
    m_waited = Duration{0};
    const std::size_t at = m_next * kPacketSize;
    // Also true at once for an empty file, which goes out as a bare EOT.
    if (at >= m_file.size()) {
        m_eotDue = true;
        send(kEot);
        return;
    }
    const auto block = static_cast<std::uint8_t>(m_next + 1);
    std::vector<std::uint8_t> packet{kSoh, block, static_cast<std::uint8_t>(255 - block)};
    const std::size_t used = std::min(kPacketSize, m_file.size() - at);
    packet.insert(packet.end(), m_file.begin() + static_cast<std::ptrdiff_t>(at),
                  m_file.begin() + static_cast<std::ptrdiff_t>(at + used));
    // Fills a short last packet: with 128-byte payloads, a 300-byte file ends with 44 data bytes
    // and 84 pads.
    packet.resize(3 + kPacketSize, kPad);
    const auto payload = std::span<const std::uint8_t>(packet).subspan(3);
    if (m_crc) {
        const std::uint16_t crc = crc16(payload);
        packet.push_back(static_cast<std::uint8_t>(crc >> 8));
        packet.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    } else {
        unsigned sum = 0;
        for (std::uint8_t b : payload) sum += b;
        packet.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    }
    m_reply(packet);
}

void SimXModem::sendByte(std::uint8_t byte) {
    if (byte == kCan && m_lastWasCan) {
        m_state = State::Failed;
        return;
    }
    m_lastWasCan = byte == kCan;
    if (m_state == State::Starting) {
        if (byte != 'C' && byte != kNak) return;
        // The peer's first request picks the check for the whole transfer: 'C' for CRC, NAK for
        // the one-byte sum.
        m_crc = byte == 'C';
        m_state = State::Running;
        sendCurrent();
        return;
    }
    if (byte == kAck) {
        m_errors = 0;
        // An ACK after EOT ends the transfer; any other ACK confirms a packet and moves on.
        if (m_eotDue) {
            m_state = State::Succeeded;
            return;
        }
        ++m_next;
        ++m_packets;
        sendCurrent();
    } else if (byte == kNak || (byte == 'C' && m_next == 0)) {
        if (++m_errors >= kMaxErrors) {
            fail();
        } else {
            sendCurrent();
        }
    }
}

}  // namespace tvx
