/*
 * Moves one file over a serial port with XMODEM. Sending loads the file into memory, waits for the
 * receiver's start request, which picks CRC-16 or checksum, and then has each packet acknowledged
 * before the next, ending with EOT. Receiving requests the start, checks what arrives and holds
 * the newest packet back until the next header shows whether it was the last; the bytes collect in
 * a temporary file that is renamed on success. Inner steps report failure as negative codes, which
 * fail() turns into the result while deciding whether the peer is sent CAN.
 */
#include "transfer/XModem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/SafeFile.h"

namespace tvx {
namespace {

constexpr std::size_t kShortPacket = 128;
constexpr std::size_t kLongPacket = 1024;
// Reads wait in slices this long, so a cancel request is seen quickly.
constexpr Clock::Duration kSlice = std::chrono::milliseconds(100);
// CAN bytes sent to stop the peer; receivers want at least two in a row.
constexpr int kCancelBytes = 5;
// The sender's pause after a start request or a NAK before it sends.
constexpr Clock::Duration kSettle = std::chrono::milliseconds(20);

// Puts the port's time-out back when a transfer ends.
class TimeoutGuard {
  public:
    // Reads and writes below set the port's time-out again and again, so the caller's value is
    // saved first. In send() and receive() the guard outlives the call to fail(), so the time-out
    // set for the CAN bytes is undone too.
    explicit TimeoutGuard(ComPort& port) : m_port(port), m_saved(port.timeout()) {}
    ~TimeoutGuard() { m_port.setTimeout(m_saved); }
    TimeoutGuard(const TimeoutGuard&) = delete;
    TimeoutGuard& operator=(const TimeoutGuard&) = delete;

  private:
    ComPort& m_port;
    Clock::Duration m_saved;
};

// Entry i is the CRC of the single byte i, worked out bit by bit from the top. For i = 1 the value
// starts at 0x0100, seven shifts make it 0x8000, and the eighth drops the top bit and applies the
// polynomial, giving 0x1021.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        table[static_cast<std::size_t>(i)] = crc;
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();

// Expects a finite value that is not negative; XModemConfig checks this before it calls.
Clock::Duration orStandard(double seconds, Clock::Duration standard) {
    return seconds == 0.0 ? standard : tvx::seconds(seconds);
}

// Writes all of `bytes` to `fd`. False on an error.
bool writeFd(int fd, std::span<const std::uint8_t> bytes) {
    // write() may take only part of the bytes, so the loop goes on from where the last call
    // stopped.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal interrupted the call before anything was written: the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 counts as an error too, since retrying it could loop forever.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a new, empty file beside `target` for the received bytes. Returns its descriptor
// (or -1) and its path in `tempPath`.
int createTempBeside(const std::filesystem::path& target, std::filesystem::path& tempPath) {
    std::random_device seed;
    std::mt19937 random(seed());
    // A bare file name has no parent path, so "." stands in. Sharing the target's folder keeps the
    // later rename within one directory.
    const std::filesystem::path folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    for (int attempt = 0; attempt < 20; ++attempt) {
        // With target data/log.bin, process 4321 and random value 1007 the name is
        // data/.log.bin.part-4321-1007.
        tempPath = folder / ("." + target.filename().string() + ".part-" +
                             std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000));
        // O_EXCL makes open() fail when the name is taken, so an existing file is never opened or
        // emptied here.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already in use is worth another try. Other errors, such as a missing folder,
        // would come back for each name, so they end the loop with -1.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A result's code where a step reports it among the port's codes.
constexpr int step(XModemResult result) {
    // It must stay constexpr, because fail() uses it in case labels.
    return resultCode(result);
}

}  // namespace

std::string xmodemResultText(XModemResult result) {
    switch (result) {
        case XModemResult::Ok:
            return "the whole file was transferred";
        case XModemResult::TimedOut:
            return "the transfer timed out: the Instrument did not answer";
        case XModemResult::TooManyRetries:
            return "too many transmission errors";
        case XModemResult::CancelledByPeer:
            return "the Instrument cancelled the transfer";
        case XModemResult::CancelledByUser:
            return "the transfer was cancelled";
        case XModemResult::FileError:
            return "the file could not be read or written";
        case XModemResult::PortError:
            return "the COM port failed";
        case XModemResult::OutOfSequence:
            return "a packet arrived out of sequence";
        case XModemResult::BadSettings:
            return "the transfer settings are not valid";
        default:
            return "error " + std::to_string(resultCode(result));
    }
}

std::uint16_t xmodemCrc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        // The top byte of the running CRC, combined with the next data byte, picks the table
        // entry. For the single byte 0x01 the index is 1 and the result 0x1021.
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ b) & 0xFF]);
    }
    return crc;
}

std::uint8_t xmodemChecksum(std::span<const std::uint8_t> bytes) {
    // The sum cannot overflow for a packet: 1024 bytes of 0xFF add up to 261120. Only its low byte
    // is kept, so 0xFF + 0x02 gives 0x01.
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

XModemResult XModemConfig(XModemSettings& settings, double startDelay, int startCount,
                          double interCharDelay, int packetSize) {
    // All values are checked before the first assignment, so a refused call leaves `settings`
    // untouched. NaN needs the isfinite test, because it compares false with `< 0.0`.
    if (!std::isfinite(startDelay) || !std::isfinite(interCharDelay) || startDelay < 0.0 ||
        interCharDelay < 0.0 || startCount < 0 ||
        (packetSize != 0 && packetSize != 128 && packetSize != 1024)) {
        return XModemResult::BadSettings;
    }
    const XModemSettings standard;
    settings.startDelay = orStandard(startDelay, standard.startDelay);
    settings.startCount = startCount == 0 ? standard.startCount : startCount;
    settings.interCharDelay = orStandard(interCharDelay, standard.interCharDelay);
    settings.packetSize = packetSize == 0 ? standard.packetSize : packetSize;
    return XModemResult::Ok;
}

int SetXMode(ComPort& port, bool xonXoff) {
    return port.setXonXoff(xonXoff);
}

// Without a caller's progress object the transfer uses its own, so m_progress is never null and
// the other methods use it unchecked.
XModem::XModem(ComPort& port, Clock& clock, XModemSettings settings, XModemProgress* progress)
    : m_port(port),
      m_clock(clock),
      m_settings(settings),
      m_progress(progress != nullptr ? progress : &m_ownProgress) {}

// ---- bytes on the line --------------------------------------------------------------------

int XModem::readByte(Clock::Duration wait) {
    std::uint8_t b = 0;
    const int r = readExact(std::span<std::uint8_t>(&b, 1), wait);
    // A byte comes back as 0 to 255 and failures as negative codes, so the two cannot be confused.
    return r == 1 ? b : r;
}

int XModem::readExact(std::span<std::uint8_t> dest, Clock::Duration gap) {
    std::size_t got = 0;
    // The silence is measured from the last arrival, not from the start, so a long packet may take
    // far more than `gap` in total as long as bytes keep coming.
    auto lastByte = m_clock.now();
    while (got < dest.size()) {
        if (cancelRequested()) return kCancelled;
        const auto left = lastByte + gap - m_clock.now();
        if (left <= Clock::Duration::zero()) return kComTimeout;
        // With a gap of 1 s and 250 ms already silent, 750 ms are left, but this read waits 100 ms
        // at most before the loop looks for a cancel again.
        m_port.setTimeout(std::min(left, kSlice));
        const int r = m_port.read(dest.subspan(got));
        // A time-out here only means that one slice passed without data; the check of `left`
        // decides when the silence has lasted too long.
        if (r < 0 && r != kComTimeout) return r;
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            lastByte = m_clock.now();
        }
    }
    return static_cast<int>(got);
}

void XModem::purge(Clock::Duration gap) {
    // This limit ends the loop on a line that never falls silent.
    const auto end = m_clock.now() + kXModemPacketTimeout;
    std::array<std::uint8_t, 256> sink{};
    while (m_clock.now() < end && !cancelRequested()) {
        // Waits for one byte to learn whether the line is still busy; the bytes already waiting
        // behind it are then dropped in one go. No status is returned, so a caller has to check
        // for a cancel itself.
        const int r = readExact(std::span<std::uint8_t>(sink.data(), 1), gap);
        if (r != 1) return;  // silent for `gap`, or the port failed
        (void)m_port.readAvailable(sink);
    }
}

int XModem::writeAll(std::span<const std::uint8_t> bytes) {
    m_port.setTimeout(kXModemPacketTimeout);
    const int r = m_port.write(bytes);
    // Returns 0 only when everything was written. A partial write, say 100 of 132 bytes, is
    // reported as kComTimeout, and other negative port codes pass through.
    if (r == static_cast<int>(bytes.size())) return 0;
    return r < 0 && r != kComTimeout ? r : kComTimeout;
}

void XModem::sendCancel() {
    std::array<std::uint8_t, kCancelBytes> can{};
    can.fill(kXmCan);
    // One second is enough for five bytes and keeps a blocked line from delaying the end by
    // writeAll's ten seconds. The result of the write is ignored because the transfer is over
    // either way.
    m_port.setTimeout(std::chrono::seconds(1));
    (void)m_port.write(can);
}

XModemResult XModem::fail(int code) {
    switch (code) {
        case kCancelled:
            sendCancel();
            return XModemResult::CancelledByUser;
        // No CAN goes back here: the peer has already stopped.
        case kPeerCancel:
            return XModemResult::CancelledByPeer;
        case kComTimeout:
            sendCancel();
            return XModemResult::TimedOut;
        case step(XModemResult::TooManyRetries):
        case step(XModemResult::OutOfSequence):
        case step(XModemResult::FileError):
            sendCancel();
            return static_cast<XModemResult>(code);
        default:
            // The codes run downwards from TimedOut (-101) to BadSettings (-108), hence the order
            // of the bounds. PortError (-106) passes through here unchanged and without a CAN.
            if (code <= step(XModemResult::TimedOut) && code >= step(XModemResult::BadSettings))
                return static_cast<XModemResult>(code);
            return XModemResult::PortError;  // the port failed: nobody would hear a CAN
    }
}

// ---- sending --------------------------------------------------------------------------------

XModemResult XModem::XModemSend(const std::string& path) {
    // Only a regular file, read without waiting (a FIFO would hang the transfer's thread).
    const FileRead read = readRegularFile(path, 16 * 1024 * 1024);
    if (read.status != FileReadStatus::Ok) return XModemResult::FileError;
    const std::vector<std::uint8_t> data(read.data.begin(), read.data.end());
    return send(data);
}

int XModem::waitForStart(bool& crc) {
    // One deadline covers the whole wait, so stray bytes cannot prolong it.
    const auto deadline = m_clock.now() + kXModemSenderStartTimeout;
    bool lastWasCan = false;
    for (;;) {
        const auto left = deadline - m_clock.now();
        if (left <= Clock::Duration::zero()) return kComTimeout;
        const int b = readByte(left);
        if (b < 0) return b;
        if (b == kXmCrcRequest || b == kXmNak) {
            crc = b == kXmCrcRequest;
            return settleAfterRequest();
        }
        // A single CAN may be line noise; only two with nothing between them count as a cancel.
        if (b == kXmCan && lastWasCan) return kPeerCancel;
        lastWasCan = b == kXmCan;
    }
}

int XModem::settleAfterRequest() {
    // Some receivers drop what arrives right after they asked (they clear their input
    // once the request is out): give them a moment, and drop requests that piled up.
    m_clock.delay(kSettle);
    std::array<std::uint8_t, 64> waiting{};
    const int n = m_port.readAvailable(waiting);
    if (n < 0) return n;
    // The waiting bytes are thrown away, so a cancel among them would be lost without this search.
    // Starting at 1 lets the loop skip when fewer than two bytes came.
    for (int i = 1; i < n; ++i) {
        if (waiting[i - 1] == kXmCan && waiting[i] == kXmCan) return kPeerCancel;
    }
    return 0;
}

// Sends one packet (or EOT) until the receiver acknowledges it. 0, or a failure code.
int XModem::sendPacket(std::span<const std::uint8_t> packet, bool firstPacket) {
    // Tells a peer that kept refusing the packet from one that never reacted. Ten silent attempts
    // end as a time-out; nine silent ones and a single NAK end as TooManyRetries.
    bool everAnswered = false;
    for (int attempt = 0; attempt < kXModemMaxRetries; ++attempt) {
        if (cancelRequested()) return kCancelled;
        if (attempt > 0) ++m_progress->retries;
        // A write that stalls is the port's failure. Passed on as kComTimeout it would be reported
        // as a peer that did not answer.
        if (const int w = writeAll(packet); w != 0)
            return w == kComTimeout ? step(XModemResult::PortError) : w;
        // Each attempt gets a fresh deadline, which unrelated bytes do not extend.
        const auto deadline = m_clock.now() + kXModemPacketTimeout;
        bool lastWasCan = false;
        for (;;) {
            const auto left = deadline - m_clock.now();
            if (left <= Clock::Duration::zero()) break;  // no answer: send it again
            const int b = readByte(left);
            if (b == kComTimeout) break;
            if (b < 0) return b;
            if (b == kXmAck) return 0;
            // A receiver that missed the first packet asks again with its start request.
            if (b == kXmNak || (firstPacket && b == kXmCrcRequest)) {
                everAnswered = true;
                // The pause comes before the packet is sent again, and a cancel found among the
                // dropped bytes ends the transfer.
                if (const int r = settleAfterRequest(); r != 0) return r;
                break;
            }
            if (b == kXmCan && lastWasCan) return kPeerCancel;
            lastWasCan = b == kXmCan;
            // Anything else (a late 'C', line noise) is not an answer.
        }
    }
    return everAnswered ? step(XModemResult::TooManyRetries) : kComTimeout;
}

XModemResult XModem::send(std::span<const std::uint8_t> data) {
    TimeoutGuard guard(m_port);
    m_progress->total = static_cast<std::int64_t>(data.size());
    bool crc = true;
    if (const int r = waitForStart(crc); r != 0) return fail(r);

    std::vector<std::uint8_t> packet;
    // Room for the largest packet: 3 header bytes, 1024 of data and 2 of CRC.
    packet.reserve(kLongPacket + 5);
    std::uint8_t block = 1;
    std::size_t offset = 0;
    // Empty data skips this loop, so only the EOT is sent.
    while (offset < data.size()) {
        // The limit for a long packet is 1024 - 128 = 896 bytes. With 897 left one long packet
        // goes out with 127 bytes of padding; with 896 left, seven full short packets do the job.
        const std::size_t left = data.size() - offset;
        // A long packet only where it saves time: a short tail goes in 128-byte packets.
        const std::size_t size = m_settings.packetSize == 1024 && left > kLongPacket - kShortPacket
                                     ? kLongPacket
                                     : kShortPacket;
        const std::size_t used = std::min(size, left);
        packet.clear();
        packet.push_back(size == kLongPacket ? kXmStx : kXmSoh);
        packet.push_back(block);
        // The block number and its complement add up to 255, which lets the receiver detect a
        // damaged number: block 1 travels with 254.
        packet.push_back(static_cast<std::uint8_t>(255 - block));
        packet.insert(packet.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                      data.begin() + static_cast<std::ptrdiff_t>(offset + used));
        // Fills a short last packet up to its full size. A 200-byte file in short packets has 72
        // data bytes in its second packet and 56 of padding.
        packet.resize(3 + size, kXmPad);
        // The check value covers the data and its padding, not the three header bytes. The view is
        // read before the check bytes are appended.
        const auto payload = std::span<const std::uint8_t>(packet).subspan(3, size);
        if (crc) {
            const std::uint16_t c = xmodemCrc16(payload);
            packet.push_back(static_cast<std::uint8_t>(c >> 8));
            packet.push_back(static_cast<std::uint8_t>(c & 0xFF));
        } else {
            packet.push_back(xmodemChecksum(payload));
        }
        // The number wraps, so block 1 comes round again with the 257th packet; the offset test
        // keeps that one from being taken for the first.
        if (const int r = sendPacket(packet, block == 1 && offset == 0); r != 0) return fail(r);
        // Position and progress move only after the ACK. Padding is not counted, so `bytes` ends
        // equal to `total`.
        offset += used;
        // Wraps from 255 to 0, as the receiver's `expected` does.
        ++block;
        m_progress->bytes = static_cast<std::int64_t>(offset);
        ++m_progress->packets;
    }
    if (const int r = sendEndOfFile(); r != 0) return fail(r);
    return XModemResult::Ok;
}

int XModem::sendEndOfFile() {
    // The receiver may still be busy with the last packet; some drop what comes too soon.
    m_clock.delay(kSettle);
    const std::uint8_t eot = kXmEot;
    // The EOT uses the same retry loop as a packet, so a receiver that answers the first one with
    // NAK, as receive() does, gets it again; this adds one to `retries`. With `false`, a late 'C'
    // does not trigger a repeat.
    return sendPacket(std::span<const std::uint8_t>(&eot, 1), false);
}

// ---- receiving ------------------------------------------------------------------------------

XModemResult XModem::XModemReceive(const std::string& path) {
    const std::filesystem::path target(path);
    std::filesystem::path temp;
    const int fd = createTempBeside(target, temp);
    if (fd < 0) return XModemResult::FileError;
    XModemResult r =
        receive([fd](std::span<const std::uint8_t> bytes) { return writeFd(fd, bytes); });
    // The data is flushed to disk before the rename, so that a crash should not leave the target's
    // name on a file whose contents were never written.
    if (r == XModemResult::Ok && ::fsync(fd) != 0) r = XModemResult::FileError;
    // The descriptor is closed whatever the outcome, but a close error replaces only Ok, so the
    // first cause of a failure is kept.
    if (::close(fd) != 0 && r == XModemResult::Ok) r = XModemResult::FileError;
    std::error_code ec;
    if (r == XModemResult::Ok) {
        std::filesystem::rename(temp, target, ec);
        if (ec) r = XModemResult::FileError;
    }
    // Also runs after a failed rename. An error from remove() is ignored, so the caller still gets
    // the transfer's own result.
    if (r != XModemResult::Ok) std::filesystem::remove(temp, ec);
    return r;
}

int XModem::waitForHeader(Clock::Duration wait) {
    const auto deadline = m_clock.now() + wait;
    bool lastWasCan = false;
    for (;;) {
        const auto left = deadline - m_clock.now();
        if (left <= Clock::Duration::zero()) return kComTimeout;
        const int b = readByte(left);
        if (b < 0) return b;
        if (b == kXmSoh || b == kXmStx || b == kXmEot) return b;
        if (b == kXmCan && lastWasCan) return kPeerCancel;
        lastWasCan = b == kXmCan;
    }
}

XModemResult XModem::receive(const Sink& sink) {
    TimeoutGuard guard(m_port);
    const XModemSettings& s = m_settings;
    bool crc = true;
    // Starts as a time-out, so a startCount of 0, which sends no request, ends as TimedOut.
    int header = kComTimeout;

    // Start: 'C' for CRC-16; after three unanswered requests, NAK for the checksum.
    for (int request = 0; request < s.startCount; ++request) {
        // The last request sent fixes the check format for the whole transfer. With the standard
        // count of 10 that means three 'C' and then seven NAK.
        crc = request < kXModemCrcRequests;
        const std::uint8_t ask = crc ? kXmCrcRequest : kXmNak;
        if (writeAll(std::span<const std::uint8_t>(&ask, 1)) != 0)
            return fail(step(XModemResult::PortError));
        header = waitForHeader(s.startDelay);
        if (header != kComTimeout) break;
    }
    if (header < 0) return fail(header);

    std::vector<std::uint8_t> held;  // the newest packet, kept until we know it is not the last
    std::vector<std::uint8_t> body;
    std::uint8_t expected = 1;
    int errors = 0;             // failed attempts at the packet now due
    bool onlyTimeouts = true;   // ... all of them because the sender said nothing
    bool endAnnounced = false;  // one EOT came and was answered with NAK
    const auto answer = [this](std::uint8_t byte) {
        return writeAll(std::span<const std::uint8_t>(&byte, 1)) == 0;
    };

    for (;;) {
        bool askAgain = false;
        if (header == kXmEot) {
            if (endAnnounced) {
                while (!held.empty() && held.back() == kXmPad) held.pop_back();
                // Nothing is stored when the file was empty or its last packet held only padding.
                // Storing comes before the final ACK, so the sender gets no ACK for an end that
                // could not be written.
                if (!held.empty() && !sink(held)) return fail(step(XModemResult::FileError));
                (void)answer(kXmAck);
                return XModemResult::Ok;
            }
            // A lone EOT may be line noise: the sender confirms the end by sending it again.
            endAnnounced = true;
            // `askAgain` stays false, so the loop below first waits for the second EOT and repeats
            // the NAK only after silence.
            if (!answer(kXmNak)) return fail(step(XModemResult::PortError));
        } else {
            // A packet after a first EOT shows that the EOT was not the end, so two new ones are
            // needed.
            endAnnounced = false;
            const std::size_t size = header == kXmStx ? kLongPacket : kShortPacket;
            // The header byte is already read. What remains is block number, complement, data and
            // check: 1028 bytes for a long packet with CRC, 131 for a short one with checksum.
            body.resize(2 + size + (crc ? 2 : 1));
            const int r = readExact(body, s.interCharDelay);
            if (r < 0 && r != kComTimeout) return fail(r);
            if (r == kComTimeout) {
                askAgain = true;
            } else {
                // A complete body arrived, so the sender is not silent; if the attempts run out on
                // damaged packets, the result is TooManyRetries rather than TimedOut.
                onlyTimeouts = false;
                const std::uint8_t block = body[0];
                const auto payload = std::span<const std::uint8_t>(body).subspan(2, size);
                bool intact = static_cast<std::uint8_t>(block + body[1]) == 0xFF;
                if (intact && crc) {
                    const std::uint16_t c = xmodemCrc16(payload);
                    // The CRC follows the data with its high byte first, matching the order in
                    // send().
                    intact = body[2 + size] == (c >> 8) && body[3 + size] == (c & 0xFF);
                } else if (intact) {
                    intact = body[2 + size] == xmodemChecksum(payload);
                }
                if (!intact) {
                    askAgain = true;
                } else if (block == expected) {
                    // The previous packet is now known not to be the last and is stored whole,
                    // even if it ends in 0x1A. This happens before the ACK, so a storage failure
                    // stops the sender at once.
                    if (!held.empty() && !sink(held)) return fail(step(XModemResult::FileError));
                    held.assign(payload.begin(), payload.end());
                    ++expected;
                    // The limit on failures applies to each packet separately, so it starts afresh
                    // here.
                    errors = 0;
                    onlyTimeouts = true;
                    // Counts the full packet with any padding: a 200-byte file sent in two short
                    // packets ends at 256.
                    m_progress->bytes += static_cast<std::int64_t>(size);
                    ++m_progress->packets;
                    if (!answer(kXmAck)) return fail(step(XModemResult::PortError));
                } else if (block == static_cast<std::uint8_t>(expected - 1)) {
                    // Our ACK was lost and the sender repeats itself: acknowledge, keep nothing.
                    ++errors;
                    // Repeats count as errors although they are acknowledged; otherwise a sender
                    // that never hears the ACK could go on forever. While block 1 is expected,
                    // block 0 lands here too and is dropped.
                    ++m_progress->retries;
                    if (errors >= kXModemMaxRetries)
                        return fail(step(XModemResult::TooManyRetries));
                    if (!answer(kXmAck)) return fail(step(XModemResult::PortError));
                } else {
                    // NAK carries no block number, so a skipped packet cannot be asked for and the
                    // transfer has to end.
                    return fail(step(XModemResult::OutOfSequence));
                }
            }
        }
        // Wait for the next header; a damaged packet or silence is asked for again with NAK.
        for (;;) {
            if (askAgain) {
                ++errors;
                ++m_progress->retries;
                // The rest of a damaged packet must be off the line before the NAK, or its data
                // bytes could be mistaken for a header.
                purge(s.interCharDelay);
                // purge() stops early on a cancel without saying so; this check keeps a NAK from
                // going out first.
                if (cancelRequested()) return fail(kCancelled);
                // The tenth failure ends the transfer without another NAK.
                if (errors >= kXModemMaxRetries) {
                    return fail(onlyTimeouts ? kComTimeout : step(XModemResult::TooManyRetries));
                }
                if (!answer(kXmNak)) return fail(step(XModemResult::PortError));
            }
            header = waitForHeader(kXModemPacketTimeout);
            if (header != kComTimeout) break;
            // Silence after a good packet or an EOT is handled like a damaged packet: the next
            // round counts it and sends NAK.
            askAgain = true;
        }
        if (header < 0) return fail(header);
    }
}

}  // namespace tvx
