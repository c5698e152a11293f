#pragma once
// XMODEM file transfers on an open serial port: SetXMode, XModemConfig, XModemSend and
// XModemReceive of the run-time's serial library.
//
// The sender speaks whichever variant the receiver asks for: CRC-16 on 'C', the additive
// checksum on NAK. It sends 1024-byte packets (STX) when the settings ask for them, and
// 128-byte packets (SOH) otherwise and for a short tail, padding the last one with 0x1A.
// The receiver asks for CRC-16 first and falls back to the checksum after three 'C'
// requests went unanswered; it takes both packet sizes, acknowledges a repeated packet
// without storing it again and removes the 0x1A padding from the end of the file (so a
// file that itself ends in 0x1A bytes loses them: plain XMODEM cannot tell them apart).
//
// Every wait goes through the Clock and every byte through the ComPort, so the unit tests
// run on a scripted port and a virtual clock. A transfer runs on one thread (a worker of
// its own in the program); its progress is readable and its cancellation can be asked from
// any other thread. Cancelling, or giving up, sends CAN bytes to the peer; two CAN bytes in a
// row from the peer end the transfer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/ComPort.h"

namespace tvx {

// Results of the transfers: Ok when one whole file moved. The numbers are the ones the
// messages show (resultCode()).
enum class XModemResult : int {
    Ok = 0,
    TimedOut = -101,         // the peer never started or fell silent
    TooManyRetries = -102,   // a packet failed 10 times in a row
    CancelledByPeer = -103,  // the peer sent CAN CAN
    CancelledByUser = -104,  // cancel() was called
    FileError = -105,        // the file could not be read or written
    PortError = -106,        // the port is not open or failed
    OutOfSequence = -107,    // a packet came with a wrong block number
    BadSettings = -108,      // XModemConfig values out of range
};

// The number of a result, as messages show it.
[[nodiscard]] constexpr int resultCode(XModemResult result) {
    return static_cast<int>(result);
}

// A short English phrase for a result, for messages: "the transfer timed out: the
// Instrument did not answer", ... A value outside the list gives "error <code>".
[[nodiscard]] std::string xmodemResultText(XModemResult result);

// The XMODEM control bytes.
inline constexpr std::uint8_t kXmSoh = 0x01;
inline constexpr std::uint8_t kXmStx = 0x02;
inline constexpr std::uint8_t kXmEot = 0x04;
inline constexpr std::uint8_t kXmAck = 0x06;
inline constexpr std::uint8_t kXmNak = 0x15;
inline constexpr std::uint8_t kXmCan = 0x18;
inline constexpr std::uint8_t kXmCrcRequest = 'C';
inline constexpr std::uint8_t kXmPad = 0x1A;

// CRC-16 of XMODEM (polynomial 0x1021, initial value 0, no reflection).
[[nodiscard]] std::uint16_t xmodemCrc16(std::span<const std::uint8_t> bytes);
// The additive checksum: the sum of the bytes modulo 256.
[[nodiscard]] std::uint8_t xmodemChecksum(std::span<const std::uint8_t> bytes);

struct XModemSettings {
    // The receiver's wait for the first packet after each start request ('C' or NAK).
    Clock::Duration startDelay = std::chrono::seconds(3);
    // Start requests the receiver sends before it gives up: 'C' for the first three, NAK
    // after that.
    int startCount = 10;
    // The longest silence the receiver allows between two bytes of one packet.
    Clock::Duration interCharDelay = std::chrono::seconds(1);
    // The sender's packet size: 128 or 1024.
    int packetSize = 128;
};

// The standard values of the protocol, used for every setting given as 0.
inline constexpr int kXModemCrcRequests = 3;  // 'C' requests before the checksum fallback
inline constexpr int kXModemMaxRetries = 10;  // failed attempts of one packet
inline constexpr auto kXModemPacketTimeout = std::chrono::seconds(10);  // ACK / next packet
inline constexpr auto kXModemSenderStartTimeout = std::chrono::seconds(60);

// Fills `settings` from the run-time's four values: start delay in seconds, start count,
// inter-character delay in seconds and packet size (128 or 1024). A 0 takes the standard
// value (3 s, 10, 1 s, 128). Returns Ok, or BadSettings (and changes nothing) for a
// negative or non-finite value or another packet size.
[[nodiscard]] XModemResult XModemConfig(XModemSettings& settings, double startDelay, int startCount,
                                        double interCharDelay, int packetSize);

// Switches XON/XOFF flow control of `port` on or off. 0, or the port's negative code.
int SetXMode(ComPort& port, bool xonXoff);

// What a running transfer has done so far. Written by the transfer's thread, read by any.
struct XModemProgress {
    std::atomic<std::int64_t> total{-1};  // bytes to send; -1 when unknown (receiving)
    std::atomic<std::int64_t> bytes{0};   // file bytes acknowledged (sent) or accepted
    std::atomic<int> packets{0};          // packets acknowledged or accepted
    std::atomic<int> retries{0};          // packets sent again or asked for again
    std::atomic<bool> cancelRequested{false};
};

class XModem {
  public:
    // Receives the file's bytes in order; returns false when they cannot be stored.
    using Sink = std::function<bool(std::span<const std::uint8_t>)>;

    // A transfer on `port` (already open; no other thread may use it meanwhile) with
    // `settings`. `progress`, when given, must outlive the transfer; it also carries the
    // cancel request.
    XModem(ComPort& port, Clock& clock, XModemSettings settings = {},
           XModemProgress* progress = nullptr);

    // Sends the file at `path`. The file is read whole first: a file that cannot be read
    // gives FileError before anything is sent. Blocks until the transfer ends:
    // at most 60 s for the receiver's first request, then at most 10 x 10 s per packet.
    // Returns Ok when the receiver acknowledged every packet and the end of the file.
    [[nodiscard]] XModemResult XModemSend(const std::string& path);

    // Receives one file into `path`. The bytes go to a new file beside it first, which
    // replaces `path` only when the whole file arrived; after a failure `path` is as it was
    // and nothing is left behind. A folder where that file cannot be created gives
    // FileError before anything is sent. Blocks until the transfer ends (see
    // receive()).
    [[nodiscard]] XModemResult XModemReceive(const std::string& path);

    // Sends `data` as one file (see XModemSend). An empty file is only the end of file.
    [[nodiscard]] XModemResult send(std::span<const std::uint8_t> data);

    // Receives one file, handing its bytes to `sink` without the 0x1A padding of its end.
    // Blocks for at most startCount x startDelay until the first packet, then at most
    // 10 x (10 s + a packet) per packet.
    [[nodiscard]] XModemResult receive(const Sink& sink);

    // Asks the running transfer to stop: it sends CAN to the peer and returns
    // CancelledByUser within about 0.1 s of waiting. Thread-safe.
    void cancel() { m_progress->cancelRequested = true; }

  private:
    // An internal read result: the user cancelled.
    static constexpr int kCancelled = -1000;
    // A peer that sent CAN CAN.
    static constexpr int kPeerCancel = -1001;

    [[nodiscard]] bool cancelRequested() const { return m_progress->cancelRequested.load(); }
    // One byte within `wait`: the byte, kComTimeout, kCancelled or a port error.
    int readByte(Clock::Duration wait);
    // Fills `dest`, allowing at most `gap` of silence between bytes: the count, kComTimeout,
    // kCancelled or a port error.
    int readExact(std::span<std::uint8_t> dest, Clock::Duration gap);
    // Reads and drops bytes until the line has been silent for `gap` (at most 10 s).
    void purge(Clock::Duration gap);
    int writeAll(std::span<const std::uint8_t> bytes);
    void sendCancel();
    // Maps a failed step (a port code, kCancelled, kPeerCancel or a result's code) to the
    // transfer's result, sending CAN where the peer should hear of it.
    XModemResult fail(int code);

    int waitForStart(bool& crc);
    int settleAfterRequest();
    // `firstPacket`: a repeated start request asks for it again.
    int sendPacket(std::span<const std::uint8_t> packet, bool firstPacket);
    int sendEndOfFile();
    // Waits for a packet header (SOH, STX, EOT), dropping other bytes.
    int waitForHeader(Clock::Duration wait);

    ComPort& m_port;
    Clock& m_clock;
    XModemSettings m_settings;
    XModemProgress m_ownProgress;
    XModemProgress* m_progress;
};

}  // namespace tvx
