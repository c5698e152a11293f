// XMODEM on a scripted port and a virtual clock, against scripted peers that check every
// packet they get and misbehave on request.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <numeric>
#include <random>

#include "TempDir.h"
#include "testkit/ScriptedPort.h"
#include "transfer/XModem.h"

namespace tvx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests XModem in both directions by putting the other end of the line behind a ScriptedPort.
// ReceiverPeer answers what send writes and SenderPeer answers the requests of receive; each is
// installed as the port's responder, so it must exist before the transfer starts and react to
// writes as they happen. Tests script misbehaviour by block number and attempt, then compare the
// result code, the bytes that arrived and the peer's counters. Time is virtual, so time-outs of up
// to a minute are checked through elapsed() without real waiting, and seeded data makes each run
// repeatable.
Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(random());
    if (!b.empty() && b.back() == kXmPad) b.back() = 0;  // the padding case has its own test
    return b;
}

Bytes appendCheck(Bytes packet, bool crc) {
    // Skips the three header bytes, which the check does not cover. The span points into packet,
    // and push_back may move those bytes, so the check value is worked out before anything is
    // appended.
    const auto payload = std::span<const std::uint8_t>(packet).subspan(3);
    if (crc) {
        const std::uint16_t c = xmodemCrc16(payload);
        // The high byte goes first: 0x31C3 is sent as 0x31, 0xC3.
        packet.push_back(static_cast<std::uint8_t>(c >> 8));
        packet.push_back(static_cast<std::uint8_t>(c & 0xFF));
    } else {
        packet.push_back(xmodemChecksum(payload));
    }
    return packet;
}

std::size_t count(const Bytes& bytes, std::uint8_t b) {
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), b));
}

// ---- a receiving peer, for our sender -------------------------------------------------------

// What the receiving peer does with a packet, by block index (1-based) and attempt (0-based).
enum class Reply { Ack, Nak, Silent, Garbage, Cancel };

// Checks the form of each packet, then lets reply choose the answer. The number of stored packets
// doubles as the number of the last accepted block, so the block due next is stored.size() + 1.
struct ReceiverPeer {
    // The responder keeps a pointer to this object, so the peer must stay in place for as long as
    // the port is written to.
    explicit ReceiverPeer(ScriptedPort& port) {
        port.setResponder([this](std::span<const std::uint8_t> w, ScriptedPort& p) {
            onWritten(Bytes(w.begin(), w.end()), p);
        });
    }

    // Takes one write as one whole message. A failed ASSERT returns from here without an answer,
    // so the sender then sees silence.
    void onWritten(const Bytes& w, ScriptedPort& p) {
        if (w.empty()) return;
        // Cancels are counted and left unanswered; this comes first because a cancel is several
        // bytes long and would fail the packet checks.
        if (w[0] == kXmCan) {
            cancels += count(w, kXmCan);
            return;
        }
        if (w.size() == 1 && w[0] == kXmEot) {
            ++eots;
            p.feed(Bytes{kXmAck});
            return;
        }
        ASSERT_FALSE(eots > 0) << "a packet after the end of file";
        ASSERT_TRUE(w[0] == kXmSoh || w[0] == kXmStx);
        const std::size_t size = w[0] == kXmStx ? 1024 : 128;
        ASSERT_EQ(w.size(), 3 + size + (crc ? 2 : 1)) << "one packet per write, checked as asked";
        // The block number and its complement add up to 255: block 1 travels as 1 and 254.
        EXPECT_EQ(static_cast<std::uint8_t>(w[1] + w[2]), 0xFF);
        Bytes packet(w.begin(), w.begin() + 3 + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(appendCheck(packet, crc), w) << "check bytes of block " << int(w[1]);
        // The wire carries only the low 8 bits. With 255 packets stored the next block is 256,
        // which arrives as 0 and matches the low byte of 255 + 1. A number that does not match is
        // taken as a repeat of the last stored block.
        const int block = w[1] == static_cast<std::uint8_t>(stored.size() + 1)
                              ? static_cast<int>(stored.size()) + 1
                              : static_cast<int>(stored.size());
        // The old value is the zero-based attempt given to reply; the map is left holding how
        // often the block has arrived.
        const int attempt = attempts[block]++;
        switch (reply ? reply(block, attempt) : Reply::Ack) {
            case Reply::Ack:
                // A repeated block is acknowledged but not stored twice, as happens when the
                // sender missed the first ACK.
                if (block == static_cast<int>(stored.size()) + 1) {
                    stored.emplace_back(w.begin() + 3,
                                        w.begin() + 3 + static_cast<std::ptrdiff_t>(size));
                }
                p.feed(Bytes{kXmAck});
                break;
            case Reply::Nak:
                p.feed(Bytes{kXmNak});
                break;
            case Reply::Silent:
                break;
            case Reply::Garbage:
                // None of these bytes is an answer to a packet, so the sender has to read past
                // them and go on waiting.
                p.feed(Bytes{'C', 0x00, 0xFF, 0x7E});
                break;
            case Reply::Cancel:
                // Two in a row, because a lone CAN does not count as a cancel.
                p.feed(Bytes{kXmCan, kXmCan});
                break;
        }
    }

    // The file as it arrived: the stored packets, padding included.
    [[nodiscard]] Bytes file() const {
        Bytes all;
        for (const Bytes& b : stored) all.insert(all.end(), b.begin(), b.end());
        return all;
    }

    // The check the test expects, not one the peer negotiates; it has to agree with the start byte
    // the test feeds to the port.
    bool crc = true;
    // When left empty, each packet is acknowledged.
    std::function<Reply(int block, int attempt)> reply;
    std::vector<Bytes> stored;
    std::map<int, int> attempts;
    std::size_t eots = 0;
    std::size_t cancels = 0;
};

class XModemSendTest : public ::testing::Test {
  protected:
    // Declared before the port, which is built on it.
    VirtualClock clock;
    ScriptedPort port{clock};
    XModemProgress progress;
};

TEST_F(XModemSendTest, filesArriveWholeInTheModeAndPacketSizeAsked) {
    struct Case {
        std::size_t size;
        bool crc;
        int packetSize;
        std::size_t longPackets;
        std::size_t shortPackets;
    };
    // With 1024-byte packets, the rest goes out in short ones once seven of them can hold it, that
    // is up to 896 bytes. 1900 leaves 876 after one long packet, hence 7 short; 2000 leaves 976,
    // hence a second long one with padding.
    const Case cases[] = {
        {1, true, 128, 0, 1},     {127, false, 128, 0, 1},   {128, true, 128, 0, 1},
        {129, false, 128, 0, 2},  {1023, true, 1024, 1, 0},  {1024, true, 1024, 1, 0},
        {1025, true, 1024, 1, 1}, {2000, false, 1024, 2, 0}, {1900, false, 1024, 1, 7},
        {1000, true, 1024, 1, 0}, {896, true, 1024, 0, 7},   {3000, false, 128, 0, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.size << " bytes, crc " << c.crc << ", packets of " << c.packetSize);
        ScriptedPort line(clock);
        ReceiverPeer peer(line);
        peer.crc = c.crc;
        // The receiver's first byte picks the check: C asks for CRC-16, NAK for the checksum. It
        // is fed beforehand, so send finds it waiting.
        line.feed(Bytes{c.crc ? kXmCrcRequest : kXmNak});
        const Bytes data = randomBytes(c.size, static_cast<unsigned>(c.size));
        XModemSettings settings;
        settings.packetSize = c.packetSize;
        XModemProgress p;
        ASSERT_EQ(XModem(line, clock, settings, &p).send(data), XModemResult::Ok);

        Bytes got = peer.file();
        // Guards the comparison below, which would read past the end of got if too little had
        // arrived.
        ASSERT_GE(got.size(), data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
        EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(data.size()), got.end(),
                                [](std::uint8_t b) { return b == kXmPad; }));
        std::size_t longs = 0;
        for (const Bytes& b : peer.stored) longs += b.size() == 1024 ? 1 : 0;
        EXPECT_EQ(longs, c.longPackets);
        EXPECT_EQ(peer.stored.size() - longs, c.shortPackets);
        EXPECT_EQ(peer.eots, 1u);
        // Progress counts file bytes without padding: 129 bytes travel as 256 but are reported as
        // 129.
        EXPECT_EQ(p.bytes, static_cast<std::int64_t>(c.size));
        EXPECT_EQ(p.packets, static_cast<int>(peer.stored.size()));
    }
}

TEST_F(XModemSendTest, emptyFileIsOnlyTheEndOfFile) {
    ReceiverPeer peer(port);
    port.feed(Bytes{kXmCrcRequest});
    EXPECT_EQ(XModem(port, clock).send({}), XModemResult::Ok);
    EXPECT_EQ(port.written(), Bytes{kXmEot});
}

TEST_F(XModemSendTest, blockNumbersWrapAfter255) {
    ReceiverPeer peer(port);
    port.feed(Bytes{kXmCrcRequest});
    // 300 full blocks, so nothing is padded and the stored packets equal the data. Block 256
    // travels as 0 and block 300 as 44.
    const Bytes data = randomBytes(300 * 128, 7);
    ASSERT_EQ(XModem(port, clock).send(data), XModemResult::Ok);
    EXPECT_EQ(peer.stored.size(), 300u);  // the peer stores only the block number it expects
    EXPECT_EQ(peer.file(), data);
}

TEST_F(XModemSendTest, nakedAndUnansweredPacketsAreSentAgain) {
    ReceiverPeer peer(port);
    // Gives three repeats for block 2 and one each for blocks 3 and 4, which is the 5 in
    // progress.retries.
    peer.reply = [](int block, int attempt) {
        if (block == 2 && attempt < 3) return Reply::Nak;
        if (block == 3 && attempt == 0) return Reply::Silent;
        if (block == 4 && attempt == 0) return Reply::Garbage;  // then silence: a time-out
        return Reply::Ack;
    };
    port.feed(Bytes{kXmCrcRequest});
    const Bytes data = randomBytes(5 * 128, 3);
    ASSERT_EQ(XModem(port, clock, {}, &progress).send(data), XModemResult::Ok);
    EXPECT_EQ(peer.file(), data);
    EXPECT_EQ(peer.attempts[2], 4);
    EXPECT_EQ(peer.attempts[3], 2);
    EXPECT_EQ(progress.retries, 5);
    // Two unanswered packets cost one packet time-out each.
    EXPECT_GE(clock.elapsed(), 2 * kXModemPacketTimeout);
    // The upper bound shows that a NAK is acted on at once: the three repeats of block 2 add no
    // time-out of their own.
    EXPECT_LT(clock.elapsed(), 2 * kXModemPacketTimeout + std::chrono::seconds(1));
}

TEST_F(XModemSendTest, failuresEndInTheirOwnResultAfterTenAttempts) {
    struct Case {
        const char* name;
        Reply reply;
        XModemResult expected;
        bool cancelSent;
    };
    const Case cases[] = {
        {"always refused", Reply::Nak, XModemResult::TooManyRetries, true},
        {"the receiver falls silent", Reply::Silent, XModemResult::TimedOut, true},
        {"only noise comes back", Reply::Garbage, XModemResult::TimedOut, true},
        {"the receiver cancels", Reply::Cancel, XModemResult::CancelledByPeer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock time;
        ScriptedPort line(time);
        ReceiverPeer peer(line);
        // Block 1 is accepted first, so the failure falls in the middle of a transfer and not at
        // its start.
        peer.reply = [&c](int block, int) { return block >= 2 ? c.reply : Reply::Ack; };
        line.feed(Bytes{kXmCrcRequest});
        EXPECT_EQ(XModem(line, time).send(randomBytes(600, 1)), c.expected);
        // The limit counts all attempts including the first, so block 2 is sent ten times in all;
        // a cancel from the peer ends it after one.
        EXPECT_EQ(peer.attempts[2], c.reply == Reply::Cancel ? 1 : kXModemMaxRetries);
        // When the sender gives up by itself it tells the peer with at least two CANs; when the
        // peer cancelled, nothing is sent back.
        EXPECT_EQ(peer.cancels >= 2, c.cancelSent);
        EXPECT_EQ(peer.eots, 0u);
        // Bounded by the standard time-outs: 10 attempts of at most 10 s each.
        EXPECT_LE(time.elapsed(),
                  kXModemMaxRetries * kXModemPacketTimeout + std::chrono::seconds(1));
    }
}

TEST_F(XModemSendTest, receiverThatNeverStartsTimesOutAfterAMinuteWithoutData) {
    // Noise and a lone CAN are not a start.
    for (int i = 0; i < 500; ++i) {
        // Every third byte is a CAN and the others run from a to t, so two CANs never stand side
        // by side and no start request appears.
        const Bytes noise{static_cast<std::uint8_t>(i % 3 == 0 ? kXmCan : 0x61 + i % 20)};
        port.feedAfter(std::chrono::milliseconds(100 * (i + 1)), noise);
    }
    EXPECT_EQ(XModem(port, clock).send(randomBytes(100, 2)), XModemResult::TimedOut);
    const Bytes w = port.written();
    EXPECT_EQ(count(w, kXmCan), w.size()) << "only the cancel went out";
    EXPECT_GE(clock.elapsed(), kXModemSenderStartTimeout);
    // The noise lasts 50 s. Had each byte restarted the wait, the transfer would end far later
    // than this.
    EXPECT_LT(clock.elapsed(), kXModemSenderStartTimeout + std::chrono::seconds(1));
}

TEST_F(XModemSendTest, cancelFromTheReceiverBeforeTheStart) {
    // The stray x must not hide the two CANs behind it.
    port.feed(Bytes{'x', kXmCan, kXmCan});
    EXPECT_EQ(XModem(port, clock).send(randomBytes(100, 2)), XModemResult::CancelledByPeer);
    EXPECT_TRUE(port.written().empty());
}

TEST_F(XModemSendTest, userCancelSendsCanAndStopsAtOnce) {
    ReceiverPeer peer(port);
    XModem x(port, clock, {}, &progress);
    peer.reply = [&x](int block, int) {
        // The responder runs inside the write of block 3, so the cancel arrives while send is
        // under way. Silence afterwards leaves the cancel as the one thing that can end the wait.
        if (block == 3) x.cancel();  // as the Cancel button would, from another thread
        return block == 3 ? Reply::Silent : Reply::Ack;
    };
    port.feed(Bytes{kXmCrcRequest});
    EXPECT_EQ(x.send(randomBytes(10 * 128, 5)), XModemResult::CancelledByUser);
    EXPECT_GE(peer.cancels, 2u);
    EXPECT_EQ(peer.attempts[3], 1);
    // Far below a packet time-out, so the wait for an answer must notice the cancel while it
    // lasts.
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(200));
}

TEST_F(XModemSendTest, portFailureAndUnreadableFileEndTheTransfer) {
    ReceiverPeer peer(port);
    peer.reply = [this](int block, int) {
        // The port fails while block 2 is being written; the ACK returned after it must not make
        // the transfer look successful.
        if (block == 2) port.failWith(kComIoError);
        return Reply::Ack;
    };
    port.feed(Bytes{kXmCrcRequest});
    EXPECT_EQ(XModem(port, clock).send(randomBytes(600, 1)), XModemResult::PortError);

    test::TempDir dir;
    ScriptedPort other(clock);
    other.feed(Bytes{kXmCrcRequest});
    EXPECT_EQ(XModem(other, clock).XModemSend((dir.path() / "missing.txt").string()),
              XModemResult::FileError);
    // A folder is refused just like a missing file.
    EXPECT_EQ(XModem(other, clock).XModemSend(dir.path().string()), XModemResult::FileError);
    // The start request was already waiting, yet nothing went out, not even a cancel: the file is
    // read before the line is used.
    EXPECT_TRUE(other.written().empty());
}

TEST_F(XModemSendTest, portTimeoutIsPutBack) {
    ReceiverPeer peer(port);
    port.setTimeout(seconds(0.2));
    port.feed(Bytes{kXmCrcRequest});
    ASSERT_EQ(XModem(port, clock).send(randomBytes(10, 1)), XModemResult::Ok);
    // The transfer works with time-outs of its own and must leave the caller's value in place.
    EXPECT_EQ(port.timeout(), seconds(0.2));
}

// ---- a sending peer, for our receiver -------------------------------------------------------

struct SenderPeer {
    // Cuts the file into packets beforehand, taking the sizes in turn. 5000 bytes with {1024, 128}
    // make four pairs, 4608 bytes, and a ninth packet of 1024 that holds the last 392. An empty
    // file gives no packets, so the first request is answered with the end of file.
    SenderPeer(ScriptedPort& port, Bytes file, std::vector<std::size_t> sizes = {128})
        : m_file(std::move(file)) {
        for (std::size_t at = 0, i = 0; at < m_file.size(); ++i) {
            const std::size_t size = sizes[i % sizes.size()];
            Bytes payload(
                m_file.begin() + static_cast<std::ptrdiff_t>(at),
                m_file.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, m_file.size())));
            payload.resize(size, kXmPad);
            payloads.push_back(payload);
            at += size;
        }
        port.setResponder([this](std::span<const std::uint8_t> w, ScriptedPort& p) {
            // Goes byte by byte, so requests that arrive together in one write are each handled.
            for (std::uint8_t b : w) onByte(b, p);
        });
    }

    [[nodiscard]] Bytes packet(std::size_t index) const {
        const Bytes& payload = payloads[index];
        // Block numbers start at 1 and wrap in 8 bits: the 40000-byte case has 313 packets, and
        // index 255 travels as block 0.
        const auto block = static_cast<std::uint8_t>(index + 1);
        Bytes p{payload.size() == 1024 ? kXmStx : kXmSoh, block,
                static_cast<std::uint8_t>(255 - block)};
        p.insert(p.end(), payload.begin(), payload.end());
        return appendCheck(p, crc);
    }

    // Feeds the packet at next, or the end of file once all have been accepted. Damage is done to
    // a fresh copy, so a later attempt can be whole again, and mangle sees the attempt number
    // before it is raised, starting at 0.
    void sendCurrent(ScriptedPort& p) {
        // Tested before the end of file, so a stopAt equal to the number of packets holds back
        // just the EOT.
        if (stopAt && next >= *stopAt) return;
        if (next >= payloads.size()) {
            p.feed(Bytes{kXmEot});
            ++eotsSent;
            return;
        }
        Bytes bytes = packet(next);
        if (mangle) mangle(next + 1, attempts[next + 1], bytes);
        ++attempts[next + 1];
        p.feed(bytes);
    }

    // Until started is set, a byte can only choose the check and set off the first packet; after
    // that ACK moves on and NAK repeats.
    void onByte(std::uint8_t b, ScriptedPort& p) {
        requests.push_back(b);
        if (b == kXmCan) {
            ++cancels;
            return;
        }
        if (!started) {
            // With checksumOnly a C falls through to the return and is ignored, as by a sender
            // that knows no CRC.
            if (b == kXmCrcRequest && !checksumOnly)
                crc = true;
            else if (b == kXmNak)
                crc = false;
            else
                return;
            started = true;
            sendCurrent(p);
            return;
        }
        if (b == kXmAck) {
            // With all packets accepted, this ACK answers the end of file.
            if (next >= payloads.size()) {
                finished = true;
                return;
            }
            // next stays where it is, so the receiver gets a block it has already accepted.
            // Clearing duplicate first limits this to one repeat.
            if (duplicate && *duplicate == next + 1) {
                duplicate.reset();  // send this block once more, as if our ACK were lost
            } else {
                ++next;
            }
            sendCurrent(p);
        } else if (b == kXmNak) {
            ++naks;
            sendCurrent(p);
        }
    }

    Bytes m_file;
    std::vector<Bytes> payloads;
    bool checksumOnly = false;
    bool crc = true;
    bool started = false;
    bool finished = false;
    // Zero-based index of the packet waiting for its answer; equal to payloads.size() when just
    // the end of file is left.
    std::size_t next = 0;
    std::optional<std::size_t> stopAt;     // falls silent before this packet index
    std::optional<std::size_t> duplicate;  // block number sent twice
    std::function<void(std::size_t block, int attempt, Bytes& packet)> mangle;
    std::map<std::size_t, int> attempts;
    // Holds everything the receiver wrote, ACKs and cancels included, in order.
    Bytes requests;
    int naks = 0;
    int eotsSent = 0;
    std::size_t cancels = 0;
};

class XModemReceiveTest : public ::testing::Test {
  protected:
    // The callback returns true to say the bytes were stored; false would end the transfer with
    // FileError.
    XModemResult receive(Bytes& out) {
        XModem x(port, clock, {}, &progress);
        return x.receive([&out](std::span<const std::uint8_t> b) {
            out.insert(out.end(), b.begin(), b.end());
            return true;
        });
    }

    VirtualClock clock;
    ScriptedPort port{clock};
    XModemProgress progress;
};

TEST_F(XModemReceiveTest, filesArriveWithoutPaddingInEitherModeAndPacketSize) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> sizes;
        bool checksumOnly;
    };
    const Case cases[] = {
        {0, {128}, false},     {1, {128}, false},          {127, {128}, true},
        {128, {128}, false},   {1023, {1024}, false},      {1024, {1024}, true},
        {1025, {1024}, false}, {5000, {1024, 128}, false}, {40000, {128}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, checksum only " << c.checksumOnly);
        VirtualClock time;
        ScriptedPort line(time);
        const Bytes data = randomBytes(c.size, static_cast<unsigned>(c.size) + 1);
        SenderPeer peer(line, data, c.sizes);
        peer.checksumOnly = c.checksumOnly;
        Bytes got;
        XModem x(line, time);
        ASSERT_EQ(x.receive([&got](std::span<const std::uint8_t> b) {
            got.insert(got.end(), b.begin(), b.end());
            return true;
        }),
                  XModemResult::Ok);
        // Equal in length too, so the padding of the last packet has been taken off.
        EXPECT_EQ(got, data);
        EXPECT_TRUE(peer.finished);
        // A checksum-only sender is asked three times for CRC-16, 3 s apart, then with NAK.
        const Bytes start(peer.requests.begin(), peer.requests.begin() + (c.checksumOnly ? 4 : 1));
        EXPECT_EQ(start, c.checksumOnly ? (Bytes{'C', 'C', 'C', kXmNak}) : Bytes{'C'});
        // Three requests 3 s apart put the first NAK at 9 s; a sender that knows CRC-16 must be
        // done before that.
        EXPECT_EQ(time.elapsed() >= std::chrono::seconds(9), c.checksumOnly);
    }
}

TEST_F(XModemReceiveTest, damagedPacketsAreAskedForAgain) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // Byte 40 lies in the payload, behind the three header bytes. The last two cases leave the
    // receiver with fewer bytes than a packet needs, so it has to find its place again before the
    // next attempt.
    const Case cases[] = {
        {"wrong check byte", [](Bytes& p) { p.back() ^= 0x01; }},
        {"flipped data byte", [](Bytes& p) { p[40] ^= 0x80; }},
        {"block complement wrong", [](Bytes& p) { p[2] ^= 0x01; }},
        {"cut short", [](Bytes& p) { p.resize(p.size() - 30); }},
        {"header lost", [](Bytes& p) { p.erase(p.begin()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock time;
        ScriptedPort line(time);
        const Bytes data = randomBytes(4 * 128, 9);
        SenderPeer peer(line, data);
        peer.mangle = [&c](std::size_t block, int attempt, Bytes& p) {
            // Attempts 0 and 1 are damaged and the third is whole: 3 attempts, 2 retries.
            if (block == 2 && attempt < 2) c.damage(p);
        };
        Bytes got;
        XModemProgress p;
        XModem x(line, time, {}, &p);
        ASSERT_EQ(x.receive([&got](std::span<const std::uint8_t> b) {
            got.insert(got.end(), b.begin(), b.end());
            return true;
        }),
                  XModemResult::Ok);
        EXPECT_EQ(got, data);
        EXPECT_EQ(peer.attempts[2], 3);
        EXPECT_EQ(p.retries, 2);
    }
}

TEST_F(XModemReceiveTest, repeatedPacketIsAcknowledgedAndStoredOnce) {
    const Bytes data = randomBytes(4 * 128, 11);
    SenderPeer peer(port, data);
    peer.duplicate = 2;
    Bytes got;
    ASSERT_EQ(receive(got), XModemResult::Ok);
    // Equality shows the second copy of block 2 was dropped, although it was acknowledged like the
    // first.
    EXPECT_EQ(got, data);
    EXPECT_EQ(peer.attempts[2], 2);
}

TEST_F(XModemReceiveTest, failuresEndInTheirOwnResultAndCancelTheSender) {
    struct Case {
        const char* name;
        std::function<void(SenderPeer&)> setUp;
        XModemResult expected;
        bool cancelSent;
    };
    const Case cases[] = {
        {"wrong block number",
         [](SenderPeer& s) {
             s.mangle = [&s](std::size_t block, int, Bytes& p) {
                 if (block == 3) {
                     // The packet is well formed with a matching check, so its number is the one
                     // thing wrong and asking again would not help.
                     p = s.packet(4);  // block 5 where 3 was due
                 }
             };
         },
         XModemResult::OutOfSequence, true},
        {"sender stops half-way", [](SenderPeer& s) { s.stopAt = 2; }, XModemResult::TimedOut,
         true},
        {"every copy of a packet damaged",
         [](SenderPeer& s) {
             s.mangle = [](std::size_t block, int, Bytes& p) {
                 if (block == 2) p.back() ^= 0x55;
             };
         },
         XModemResult::TooManyRetries, true},
        {"sender cancels",
         [](SenderPeer& s) {
             s.mangle = [](std::size_t block, int, Bytes& p) {
                 // Replaces the packet, so the receiver meets the cancel where it expects a
                 // header.
                 if (block == 2) p = Bytes{kXmCan, kXmCan};
             };
         },
         XModemResult::CancelledByPeer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock time;
        ScriptedPort line(time);
        SenderPeer peer(line, randomBytes(6 * 128, 12));
        c.setUp(peer);
        XModem x(line, time);
        std::size_t stored = 0;
        EXPECT_EQ(x.receive([&stored](std::span<const std::uint8_t> b) {
            stored += b.size();
            return true;
        }),
                  c.expected);
        EXPECT_EQ(peer.cancels >= 2, c.cancelSent);
        // Padding can be removed from the last packet alone, so the newest one is held back until
        // more follows. A sender that stops after two blocks thus leaves 128 bytes stored.
        EXPECT_LE(stored, 128u) << "only packets known not to be the last are handed on";
        EXPECT_LE(time.elapsed(), 2 * kXModemMaxRetries * kXModemPacketTimeout);
    }
}

TEST_F(XModemReceiveTest, silentSenderTimesOutAfterTenRequests) {
    Bytes got;
    EXPECT_EQ(receive(got), XModemResult::TimedOut);
    const Bytes w = port.written();
    // The first ten bytes written are the requests; the cancel comes behind them.
    const Bytes requests(w.begin(), w.begin() + 10);
    EXPECT_EQ(requests,
              (Bytes{'C', 'C', 'C', kXmNak, kXmNak, kXmNak, kXmNak, kXmNak, kXmNak, kXmNak}));
    EXPECT_GE(count(w, kXmCan), 2u);
    // The ten requests are each followed by a full 3 s wait, 30 s in all.
    EXPECT_EQ(clock.elapsed(), 10 * std::chrono::seconds(3));
}

TEST_F(XModemReceiveTest, endlessGarbageEndsWithinTheStandardTimeOuts) {
    std::mt19937 random(5);
    for (int i = 0; i < 40000; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(random());
        // These two could end the transfer in a regular way, so they are swapped for a harmless
        // byte.
        if (b == kXmEot || b == kXmCan) b = 0x55;
        // 40000 bytes 10 ms apart last 400 s, longer than the 300 s allowed below, so the receiver
        // has to give up while noise still comes in.
        port.feedAfter(std::chrono::milliseconds(10 * (i + 1)),
                       std::span<const std::uint8_t>(&b, 1));
    }
    Bytes got;
    const XModemResult r = receive(got);
    EXPECT_TRUE(r == XModemResult::TooManyRetries || r == XModemResult::TimedOut) << resultCode(r);
    EXPECT_TRUE(got.empty());
    EXPECT_LE(clock.elapsed(), std::chrono::seconds(300));
}

TEST_F(XModemReceiveTest, userCancelSendsCan) {
    SenderPeer peer(port, randomBytes(10 * 128, 13));
    XModem x(port, clock);
    peer.mangle = [&x](std::size_t block, int, Bytes& p) {
        if (block == 4) {
            x.cancel();
            // An empty packet feeds nothing, which leaves the receiver waiting when the cancel
            // takes effect.
            p.clear();
        }
    };
    EXPECT_EQ(x.receive([](auto) { return true; }), XModemResult::CancelledByUser);
    EXPECT_GE(peer.cancels, 2u);
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(200));
}

TEST_F(XModemReceiveTest, fileThatEndsInPaddingBytesLosesThemPlainXModemCannotCarryThem) {
    Bytes data = randomBytes(200, 3);
    data.push_back(kXmPad);
    data.push_back(kXmPad);
    SenderPeer peer(port, data);
    Bytes got;
    ASSERT_EQ(receive(got), XModemResult::Ok);
    // The 202 bytes are filled up with 54 more of the same value. The receiver cannot tell the two
    // kinds apart and strips 56; the random part never ends in the padding value, so nothing else
    // is lost.
    EXPECT_EQ(got, Bytes(data.begin(), data.end() - 2));
}

TEST_F(XModemReceiveTest, storeFailureCancelsTheTransfer) {
    SenderPeer peer(port, randomBytes(5 * 128, 3));
    XModem x(port, clock);
    // A callback that returns false stands for a disk that takes no data.
    EXPECT_EQ(x.receive([](auto) { return false; }), XModemResult::FileError);
    EXPECT_GE(peer.cancels, 2u);
}

// ---- files ------------------------------------------------------------------------------------

class XModemFileTest : public XModemReceiveTest {
  protected:
    test::TempDir dir;
    // Built from dir, which therefore has to be declared first.
    std::string target = (dir.path() / "relayconditions.txt").string();

    [[nodiscard]] std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            names.push_back(e.path().filename().string());
        }
        // The order of a directory iterator is unspecified; sorting makes the lists comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(XModemFileTest, receivedFileReplacesTheOldOneOnlyWhenWhole) {
    dir.write("relayconditions.txt", "the good old file\n");
    const std::string text = "relay 1: above 80.0 C\nrelay 2: below 5.0 C\n";
    {
        SenderPeer peer(port, Bytes(text.begin(), text.end()));
        // The 43 bytes of text fit in one packet, so what is held back is the end of file. Even
        // with all the data in, the old file must stay.
        peer.stopAt = 1;  // cut after the first packet
        EXPECT_EQ(XModem(port, clock).XModemReceive(target), XModemResult::TimedOut);
        EXPECT_EQ(dir.read("relayconditions.txt"), "the good old file\n");
        // No partly received file is left beside the target either.
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"relayconditions.txt"});
    }
    // A second port, because the responder on the first refers to a peer that ended with the block
    // above.
    ScriptedPort line(clock);
    SenderPeer peer(line, Bytes(text.begin(), text.end()));
    ASSERT_EQ(XModem(line, clock).XModemReceive(target), XModemResult::Ok);
    EXPECT_EQ(dir.read("relayconditions.txt"), text);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"relayconditions.txt"});
}

TEST_F(XModemFileTest, folderThatCannotTakeTheFileFailsBeforeAnythingIsSent) {
    dir.write("plain-file", "x");
    // One path has no folder, the other uses a plain file as its folder.
    for (const std::string& path : {(dir.path() / "no-such-folder" / "f.txt").string(),
                                    (dir.path() / "plain-file" / "f.txt").string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(XModem(port, clock).XModemReceive(path), XModemResult::FileError);
    }
    // Not even the first request went out, so no sender is started for a file that could not be
    // stored.
    EXPECT_TRUE(port.written().empty());
}

TEST_F(XModemFileTest, sentFileArrivesWhole) {
    const std::string text = "relay 1: above 80.0 C\n";
    dir.write("up.txt", text);
    ReceiverPeer peer(port);
    port.feed(Bytes{kXmCrcRequest});
    ASSERT_EQ(XModem(port, clock).XModemSend((dir.path() / "up.txt").string()), XModemResult::Ok);
    const Bytes got = peer.file();
    // Plain XMODEM does not carry the length: 128 bytes arrive for a text of 22, so just the front
    // is compared.
    EXPECT_EQ(std::string(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(text.size())),
              text);
}

// ---- settings ---------------------------------------------------------------------------------

TEST(XModemSettingsTest, configTakesStandardValuesForZeroAndRefusesTheRest) {
    XModemSettings s;
    // Zero stands for the standard value in the two times and the count; the packet size is always
    // given outright.
    ASSERT_EQ(XModemConfig(s, 0.0, 0, 0.0, 1024), XModemResult::Ok);
    EXPECT_EQ(s.startDelay, std::chrono::seconds(3));
    EXPECT_EQ(s.startCount, 10);
    EXPECT_EQ(s.interCharDelay, std::chrono::seconds(1));
    EXPECT_EQ(s.packetSize, 1024);

    ASSERT_EQ(XModemConfig(s, 5.0, 4, 0.5, 128), XModemResult::Ok);
    EXPECT_EQ(s.startDelay, std::chrono::seconds(5));
    EXPECT_EQ(s.startCount, 4);
    EXPECT_EQ(s.interCharDelay, std::chrono::milliseconds(500));
    EXPECT_EQ(s.packetSize, 128);

    const XModemSettings before = s;
    // Each row has one bad value. NaN needs a row of its own because every ordered comparison with
    // it is false, so a plain test for a negative delay would let it through.
    for (auto [delay, count, gap, size] : {std::tuple{-1.0, 0, 0.0, 128},
                                           {0.0, -1, 0.0, 128},
                                           {0.0, 0, 0.0, 512},
                                           {std::nan(""), 0, 0.0, 128}}) {
        EXPECT_EQ(XModemConfig(s, delay, count, gap, size), XModemResult::BadSettings);
        // A refused call must leave the earlier settings as they were.
        EXPECT_EQ(s.startDelay, before.startDelay);
        EXPECT_EQ(s.packetSize, before.packetSize);
    }
}

TEST(XModemSettingsTest, crcMatchesTheKnownCheckValue) {
    const std::string check = "123456789";
    // 0x31C3 belongs to a CRC that starts from 0; the same polynomial started from 0xFFFF gives
    // 0x29B1, so this catches a wrong start value too.
    EXPECT_EQ(
        xmodemCrc16(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
        0x31C3);
}

}  // namespace
}  // namespace tvx
