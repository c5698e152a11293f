#pragma once
// The XMODEM side of a simulated Instrument, without a transport: bytes from the program go
// in through consume(), answers go out through the reply function, and time moves only
// through tick(). Written on its own, separate from the program's engine, so the two check
// each other.
//
// Receiving ("relayup"): asks with 'C' at once and every 3 s (20 times), takes SOH and STX
// packets with CRC-16, acknowledges a repeated packet without keeping it again, asks again
// with NAK for a damaged one, a silence of 1 s inside a packet or 10 s between packets, and
// gives up with CAN after 10 failures in a row. The file is what the packets carried, less
// the 0x1A padding at its end.
//
// Sending ("relaydown"): waits for 'C' (CRC-16) or NAK (checksum) for as long as it takes,
// then sends 128-byte packets, each again on NAK or after 10 s without an answer (10 times at
// most), and EOT until it is acknowledged.
//
// Either side stops at once on CAN CAN from the program. Not thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tvx {

class SimXModem {
  public:
    using Duration = std::chrono::microseconds;
    using Reply = std::function<void(std::span<const std::uint8_t>)>;

    enum class State {
        Idle,       // no transfer
        Starting,   // receiving: asking for the first packet; sending: waiting to be asked
        Running,    // packets are moving
        Succeeded,  // the whole file moved
        Failed,     // given up or cancelled
    };

    explicit SimXModem(Reply reply);

    void startReceiving();
    void startSending(std::vector<std::uint8_t> file);
    // Ends the transfer without a word to the program (the Instrument left transfer mode).
    void stop();

    void consume(std::uint8_t byte);
    void tick(Duration elapsed);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] bool finished() const {
        return m_state == State::Succeeded || m_state == State::Failed;
    }
    [[nodiscard]] bool receiving() const { return m_receiving; }
    // The received file (receiving, once Succeeded).
    [[nodiscard]] const std::vector<std::uint8_t>& received() const { return m_file; }
    // Packets acknowledged by the program (sending) or taken from it (receiving).
    [[nodiscard]] int packets() const { return m_packets; }

  private:
    static constexpr int kStartRequests = 20;
    static constexpr int kMaxErrors = 10;
    static constexpr std::size_t kPacketSize = 128;

    void send(std::uint8_t byte);
    void fail();
    // Receiving.
    void ask(std::uint8_t request);
    void receiveByte(std::uint8_t byte);
    void packetComplete();
    void packetFailed();
    // Sending.
    void sendCurrent();
    void sendByte(std::uint8_t byte);

    Reply m_reply;
    State m_state = State::Idle;
    bool m_receiving = false;
    bool m_crc = true;
    std::vector<std::uint8_t> m_file;
    int m_packets = 0;
    int m_errors = 0;
    bool m_lastWasCan = false;
    Duration m_waited{0};  // since the last byte or request

    // Receiving: the packet being read (header byte first), the block due.
    std::vector<std::uint8_t> m_packet;
    std::size_t m_packetLength = 0;
    std::uint8_t m_expected = 1;
    int m_requests = 0;

    // Sending: the packet due (index into the file, in packets), whether EOT is due.
    std::size_t m_next = 0;
    bool m_eotDue = false;
};

}  // namespace tvx
