// The SCADA server's parts without the program: scada.conf and its repairs, the client
// allow-list, the Modbus TCP framing of a client's bytes, the register map's answers, the
// listener's closing of idle and malformed connections over 127.0.0.1, and the server
// taking the acquisition thread's records while clients read them.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "IdleDataLog.h"
#include "TempDir.h"
#include "model/CoreState.h"
#include "model/DataLog.h"
#include "model/NullMainView.h"
#include "model/Readings.h"
#include "model/Station.h"
#include "scada/ScadaConfig.h"
#include "scada/ScadaConnection.h"
#include "scada/ScadaListener.h"
#include "scada/ScadaRegisters.h"
#include "scada/ScadaServer.h"
#include "testkit/ScriptedDialogs.h"
#include "testkit/VirtualClock.h"

namespace tvx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each case parses a [modbus] section of one line, so the other keys keep their defaults and only
// the key under test can raise a problem. A bad value never makes the parse fail: the field falls
// back to a usable value and the problem text names the rejected input and its replacement.
TEST(ScadaConfigTest, valuesAreReadAndBadOnesRepairedWithAProblemEach) {
    struct Case {
        const char* line;
        std::function<bool(const ScadaConfig&)> holds;
        const char* problem;  // "" for none
    };
    // The rows sit at the limits: 70000 is past 65535, unit 0 is below the range and 247 is its
    // top. "8x" must be refused whole; its fallback is also 8, so only the problem text tells
    // refusal from reading the leading digit. A bad allow-list entry is dropped alone, and when
    // none is left the list becomes 127.0.0.1. A list given as empty stays empty.
    const Case cases[] = {
        {"enabled=true", [](const ScadaConfig& c) { return c.enabled; }, ""},
        {"enabled=maybe", [](const ScadaConfig& c) { return !c.enabled; },
         "scada.conf: enabled \"maybe\" is not true or false; false is used"},
        {"bind=::", [](const ScadaConfig& c) { return c.bind == "::"; }, ""},
        {"bind=plant.example", [](const ScadaConfig& c) { return c.bind == "0.0.0.0"; },
         "scada.conf: bind \"plant.example\" is not an IP address; 0.0.0.0 is used"},
        {"port=502", [](const ScadaConfig& c) { return c.port == 502; }, ""},
        {"port=70000", [](const ScadaConfig& c) { return c.port == 1502; },
         "scada.conf: port \"70000\" is not a port number from 1 to 65535; 1502 is used"},
        {"unit_id=0", [](const ScadaConfig& c) { return c.unitId == 1; },
         "scada.conf: unit_id \"0\" is not a unit id from 1 to 247; 1 is used"},
        {"unit_id=247", [](const ScadaConfig& c) { return c.unitId == 247; }, ""},
        {"max_clients=8x", [](const ScadaConfig& c) { return c.maxClients == 8; },
         "scada.conf: max_clients \"8x\" is not a number of clients from 1 to 64; 8 is used"},
        {"word_order=LITTLE", [](const ScadaConfig& c) { return c.wordOrder == WordOrder::Little; },
         ""},
        {"word_order=middle", [](const ScadaConfig& c) { return c.wordOrder == WordOrder::Big; },
         "scada.conf: word_order \"middle\" is not big or little; big is used"},
        {"allow_writes=yes", [](const ScadaConfig& c) { return c.allowWrites; }, ""},
        {"allowed_clients= 10.0.0.0/8 ,fd00::/8",
         [](const ScadaConfig& c) { return c.allowedClients == "10.0.0.0/8, fd00::/8"; }, ""},
        {"allowed_clients=10.0.0.0/33, 192.168.1.5",
         [](const ScadaConfig& c) { return c.allowedClients == "192.168.1.5"; },
         "scada.conf: allowed_clients entry \"10.0.0.0/33\" is not an address or CIDR range; it "
         "is left out"},
        {"allowed_clients=scada-host",
         [](const ScadaConfig& c) { return c.allowedClients == "127.0.0.1"; },
         "scada.conf: allowed_clients entry \"scada-host\" is not an address or CIDR range; it is "
         "left out"},
        {"allowed_clients=", [](const ScadaConfig& c) { return c.allowedClients.empty(); }, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        // The section line is needed, because keys count only under [modbus]; the last check of
        // this test shows the same key ignored under another section.
        const ScadaConfig config =
            ScadaConfig::parse(std::string("[modbus]\n") + c.line + "\n", &problems);
        EXPECT_TRUE(c.holds(config)) << c.line;
        if (*c.problem == 0) {
            // The streamed message is evaluated only when the expectation fails, so front() is
            // never called on an empty vector.
            EXPECT_TRUE(problems.empty()) << c.line << ": " << problems.front();
        } else {
            // ASSERT leaves the test here if nothing was reported; going on would read front() of
            // an empty vector.
            ASSERT_FALSE(problems.empty()) << c.line;
            EXPECT_EQ(problems.front(), c.problem);
        }
    }
    // Keys of another section are not this file's.
    EXPECT_FALSE(ScadaConfig::parse("[other]\nenabled=true\n").enabled);
}

// Saves a config, loads it back and compares whole objects. Bind, port, unit id, client count and
// word order differ from the fallbacks in the case table above, so a key lost in either direction
// shows up as an inequality.
TEST(ScadaConfigTest, savedFileReadsBackAndAFileThatIsNotRegularGivesTheDefaults) {
    test::TempDir dir;
    ScadaConfig c;
    c.enabled = true;
    c.bind = "127.0.0.1";
    c.port = 15020;
    c.unitId = 17;
    c.allowedClients = "10.1.0.0/16, ::1";
    c.maxClients = 3;
    c.wordOrder = WordOrder::Little;
    c.allowWrites = true;
    ASSERT_TRUE(c.save(dir.folder()).ok);
    std::vector<std::string> problems;
    EXPECT_EQ(ScadaConfig::load(dir.folder(), &problems), c);
    EXPECT_TRUE(problems.empty());

    // The saved file has to go first, since mkfifo fails when the path already exists.
    std::filesystem::remove(dir.path() / "scada.conf");
    // A plain open of a FIFO for reading blocks until a writer appears, and none does here. A load
    // that opened the path without looking at its type would hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "scada.conf").c_str(), 0600), 0);
    EXPECT_EQ(ScadaConfig::load(dir.folder(), &problems), ScadaConfig{});
    // `problems` was empty after the first load, so the single entry comes from the FIFO.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems.front().find("scada.conf is a FIFO"), std::string::npos) << problems.front();
}

std::array<std::uint8_t, 16> peer(const char* text) {
    std::array<std::uint8_t, 16> out{};
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, text, &v4) == 1) {
        out[10] = out[11] = 0xff;
        // inet_pton writes network byte order, so the bytes are copied as they are, without a
        // swap.
        std::memcpy(out.data() + 12, &v4, 4);
    } else {
        EXPECT_EQ(inet_pton(AF_INET6, text, &v6), 1) << text;
        std::memcpy(out.data(), &v6, 16);
    }
    return out;
}

TEST(ClientAllowListTest, addressesAndRangesAdmitTheirPeersOnly) {
    const ClientAllowList list =
        ClientAllowList::parse("127.0.0.1, 10.20.0.0/16, 192.168.1.128/25, fd00::/8, 2001:db8::7");
    struct Case {
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true},        {"127.0.0.2", false},    {"10.20.255.1", true},
        {"10.21.0.1", false},       {"192.168.1.128", true}, {"192.168.1.127", false},
        {"::ffff:10.20.3.4", true}, {"fd12:3456::1", true},  {"fe80::1", false},
        {"2001:db8::7", true},      {"2001:db8::8", false},  {"::1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(list.allows(peer(c.peer)), c.allowed) << c.peer;
    // A prefix length of 0 means every IPv4 address but no IPv6 one, although both families are
    // compared as 16 bytes. The prefix must therefore be counted from the start of the IPv4 part.
    EXPECT_TRUE(ClientAllowList::parse("0.0.0.0/0").allows(peer("203.0.113.9")));
    EXPECT_FALSE(ClientAllowList::parse("0.0.0.0/0").allows(peer("2001:db8::1")));
    // An empty list admits nobody, not even the local machine.
    EXPECT_FALSE(ClientAllowList::parse("").allows(peer("127.0.0.1")));
}

// A station of two Instruments: global channels 1..4 are slot 0's first four, 5..6 slot 1's.
ScadaImage twoInstruments() {
    ScadaImage image;
    for (int k = 0; k < 4; ++k)
        image.slotIndex[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(k);
    // slotIndex turns a global channel number minus one into an index of `readings`. Each slot
    // owns 16 places, so slot 1 starts at 16 and global channels 5 and 6 land on 16 and 17. The
    // entries after these keep their default, which the tests below see as "no such channel".
    image.slotIndex[4] = 16;
    image.slotIndex[5] = 17;
    image.readings[0] = 21.5f;
    image.readings[1] = -60.04f;
    image.readings[2] = 3276.75f;  // beyond a 16-bit tenth
    image.readings[3] = 260.0f;
    // Two different ways to have no value: the sensor is silent, or nothing was measured yet. Both
    // read as NaN and 0x8000, and only the state register tells them apart.
    image.readings[16] = kChannelSilent;
    image.readings[17] = kNoReadingYet;
    image.alarms[1].active[static_cast<std::size_t>(AlarmKind::Low)] = true;
    image.alarms[3].active[static_cast<std::size_t>(AlarmKind::High)] = true;
    image.alarms[3].unacknowledged = 2;
    image.alarms[2].unacknowledged = 1;  // an alarm that left, not acknowledged
    image.mode = 3;
    image.instruments = 2;
    // The totals are set by hand and must agree with the alarms above: active are channel 2 low
    // and channel 4 high; unacknowledged are 2 on channel 4 and 1 on channel 3.
    image.activeAlarms = 2;
    image.unacknowledgedAlarms = 3;
    image.acquiring = true;
    image.newestRecordMs = 1'799'000'123'456;
    return image;
}

// Builds the five bytes of a read request without the TCP header, address and count high byte
// first. request(4, 300, 8) gives 4, 0x01, 0x2C, 0, 8.
Bytes request(std::uint8_t function, int address, int count) {
    return {function, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

// Skips the function code and the byte count, then joins byte pairs, high byte first: {4, 2, 0x00,
// 0xD7} gives 215. A refusal has only two bytes and gives an empty vector, so comparisons then
// fail instead of reading past the end.
std::vector<std::uint16_t> registerWords(const ScadaAnswer& a) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 2; i + 1 < a.pdu.size(); i += 2)
        out.push_back(static_cast<std::uint16_t>((a.pdu[i] << 8) | a.pdu[i + 1]));
    return out;
}

TEST(ScadaRegistersTest, channelsReadAsTemperaturesTenthsStatesAndBits) {
    const ScadaImage image = twoInstruments();
    ScadaRequestContext big;
    ScadaRequestContext little;
    little.wordOrder = WordOrder::Little;
    // The heartbeat belongs to the request context, not to the image, and comes back in register
    // 400.
    big.heartbeat = 77;

    const auto floats = registerWords(answerScadaRequest(image, big, request(4, 0, 16)));
    // The indexes below reach 13, so a short answer has to end the test here.
    ASSERT_EQ(floats.size(), 16u);
    // 21.5 is 0x41AC0000 as a float. Big order sends 0x41AC first; little order swaps the two
    // registers but leaves the bytes inside each alone.
    EXPECT_EQ(floats[0], 0x41AC);  // 21.5, high word first
    EXPECT_EQ(floats[1], 0x0000);
    const auto swapped = registerWords(answerScadaRequest(image, little, request(4, 0, 2)));
    EXPECT_EQ(swapped, (std::vector<std::uint16_t>{0x0000, 0x41AC}));
    // Channel 5 is silent, 6 has no reading yet and 7 does not exist. Channel 5 uses words 8 and
    // 9. The check is for any NaN, since NaN equals nothing, not even itself.
    for (int ch : {5, 6, 7}) {
        const std::uint32_t bits = (std::uint32_t{floats[2 * ch - 2]} << 16) | floats[2 * ch - 1];
        EXPECT_TRUE(std::isnan(std::bit_cast<float>(bits))) << "CH " << ch;
    }

    const auto tenths = registerWords(answerScadaRequest(image, big, request(4, 200, 7)));
    // Tenths are rounded and clamped: -60.04 gives -600, and 3276.75 would be 32767.5 and stops at
    // 32767. 0x8000 is kept for "no value", so a clamped reading cannot be mistaken for it.
    EXPECT_EQ(tenths, (std::vector<std::uint16_t>{215, static_cast<std::uint16_t>(-600), 32767,
                                                  2600, 0x8000, 0x8000, 0x8000}));
    const auto states = registerWords(answerScadaRequest(image, big, request(4, 300, 8)));
    // States by channel: 0 normal, 2 low alarm, 1 high alarm, 3 silent, 4 no reading yet, 5 no
    // such channel. Channel 3 reads 0 because its alarm has left, even though it is not
    // acknowledged.
    EXPECT_EQ(states, (std::vector<std::uint16_t>{0, 2, 0, 1, 3, 4, 5, 5}));
    const auto status = registerWords(answerScadaRequest(image, big, request(4, 400, 7)));
    // Registers 400 to 406 hold heartbeat, mode, Instruments, active alarms, unacknowledged alarms
    // and the record time in whole seconds over two registers; the 456 ms of the image are
    // dropped.
    EXPECT_EQ(status, (std::vector<std::uint16_t>{77, 3, 2, 2, 3, 1'799'000'123 >> 16,
                                                  1'799'000'123 & 0xffff}));
    // The word order applies to the 32-bit time as well as to the floats.
    const auto statusLittle = registerWords(answerScadaRequest(image, little, request(4, 405, 2)));
    EXPECT_EQ(statusLittle,
              (std::vector<std::uint16_t>{1'799'000'123 & 0xffff, 1'799'000'123 >> 16}));

    struct Bits {
        int address;
        std::uint8_t first;  // the first 8 bits, channel 1 in bit 0
    };
    // Channel 1 is bit 0, so 0x08 is channel 4's high alarm, 0x02 channel 2's low alarm and 0x10
    // channel 5's sensor fault. 0x0C marks channels 3 and 4 as unacknowledged; two pending alarms
    // on channel 4 still set one bit.
    const Bits bitCases[] = {{0, 0x08}, {100, 0x02}, {200, 0x10}, {300, 0x00}, {400, 0x0C}};
    for (const Bits& b : bitCases) {
        const ScadaAnswer a = answerScadaRequest(image, big, request(2, b.address, 64));
        // 64 inputs pack into 8 bytes, which with function code and byte count makes 10. The last
        // of them holds channels 57 to 64, absent here, so it must be 0.
        ASSERT_EQ(a.pdu.size(), 10u) << b.address;
        EXPECT_EQ(a.pdu[2], b.first) << b.address;
        EXPECT_EQ(a.pdu[9], 0) << b.address;
    }
    const ScadaAnswer station = answerScadaRequest(image, big, request(2, 500, 4));
    EXPECT_EQ(station.pdu, (Bytes{2, 1, 0x0D}));  // acquiring, no data log, alarm, fault
}

// Ties the published point table to the code that answers. Each listed point is requested by
// itself, then requests just outside the blocks or with bad contents must get the exact Modbus
// refusal.
TEST(ScadaRegistersTest, everyPointOfTheMapAnswersAndTheAddressesAroundItAreRefused) {
    const ScadaImage image = twoInstruments();
    ScadaRequestContext writes;
    writes.allowWrites = true;
    int points = 0;
    for (const ScadaPoint& p : scadaPoints()) {
        // A 32-bit point occupies two registers and is read whole.
        const int words =
            std::string(p.type) == "float32" || std::string(p.type) == "uint32" ? 2 : 1;
        // Coils are written with function 5 and the value 0xFF00, which means ON. One byte is
        // enough for the address, since the last coil is 64.
        Bytes r = p.table == ScadaTable::InputRegister ? request(4, p.address, words)
                  : p.table == ScadaTable::DiscreteInput
                      ? request(2, p.address, 1)
                      : Bytes{5, 0, static_cast<std::uint8_t>(p.address), 0xFF, 0};
        const ScadaAnswer a = answerScadaRequest(image, writes, r);
        ASSERT_FALSE(a.pdu.empty());
        // A refusal sets the top bit of the function code, 4 becoming 0x84, so comparing the first
        // byte is enough to see that the point was served.
        EXPECT_EQ(a.pdu[0], r[0]) << p.description;
        ++points;
    }
    // Three registers' worth of points per channel, six status points (the time is one point of
    // two registers), five input bits per channel, four station bits and 65 coils: 587 in all. A
    // new point in the map needs this sum changed.
    EXPECT_EQ(points, 64 * 3 + 6 + 5 * 64 + 4 + 65);

    struct Case {
        Bytes pdu;
        bool allowWrites;
        Bytes answer;
    };
    // The second answer byte is the Modbus exception: 1 illegal function, 2 illegal address, 3
    // illegal value. The count is judged before the address: 2001 inputs give 3 although they also
    // leave the block. Inputs 460 to 503 start and end on real points but cross the gap from 464
    // to 499, so they give 2. With writes off, functions 5 and 15 are refused as unknown
    // functions.
    const Case cases[] = {
        {request(4, 128, 1), false, {0x84, 2}},
        {request(4, 127, 2), false, {0x84, 2}},
        {request(4, 264, 1), false, {0x84, 2}},
        {request(4, 407, 1), false, {0x84, 2}},
        {request(4, 0, 126), false, {0x84, 3}},
        {request(4, 0, 0), false, {0x84, 3}},
        {request(4, 200, 125), false, {0x84, 2}},  // a right count beyond the block
        {request(2, 64, 1), false, {0x82, 2}},
        {request(2, 0, 2001), false, {0x82, 3}},
        {request(2, 460, 44), false, {0x82, 2}},
        {{4, 0, 0, 0}, false, {0x84, 3}},        // too short
        {{4, 0, 0, 0, 1, 9}, false, {0x84, 3}},  // too long
        {request(3, 0, 1), false, {0x83, 1}},
        {request(1, 0, 1), false, {0x81, 1}},
        {{0x2B, 0x0E, 1, 0}, false, {0xAB, 1}},
        {{5, 0, 4, 0xFF, 0}, false, {0x85, 1}},
        {{15, 0, 0, 0, 1, 1, 1}, false, {0x8F, 1}},
        {{5, 0, 65, 0xFF, 0}, true, {0x85, 2}},
        {{5, 0, 4, 0x12, 0x34}, true, {0x85, 3}},
        {{15, 0, 60, 0, 8, 1, 0xFF}, true, {0x8F, 2}},
        {{15, 0, 0, 0, 9, 1, 0xFF}, true, {0x8F, 3}},  // 9 coils need 2 bytes
    };
    for (const Case& c : cases) {
        ScadaRequestContext context;
        context.allowWrites = c.allowWrites;
        EXPECT_EQ(answerScadaRequest(image, context, c.pdu).pdu, c.answer)
            << "function " << int(c.pdu[0]) << " at " << (c.pdu.size() > 2 ? int(c.pdu[2]) : -1);
    }

    const ScadaAnswer several =
        answerScadaRequest(image, writes, Bytes{15, 0, 0, 0, 10, 2, 0x11, 0x02});
    EXPECT_EQ(several.pdu, (Bytes{15, 0, 0, 0, 10}));
    // Bits run from the lowest of each byte: 0x11 sets coils 0 and 4, and 0x02 in the second byte
    // sets coil 9. The reply repeats only start address and count.
    EXPECT_EQ(several.acknowledge, (std::vector<int>{0, 4, 9}));
    // Writing OFF to a coil acknowledges nothing.
    EXPECT_TRUE(answerScadaRequest(image, writes, Bytes{5, 0, 3, 0, 0}).acknowledge.empty());
}

TEST(ScadaRegistersTest, csvListsEveryPointOnceUnderItsHeader) {
    const std::string csv = scadaRegisterMapCsv();
    EXPECT_EQ(csv.rfind("address,table,type,channel,description\n", 0), 0u);
    // The leading line break pins the match to the start of a row; without it "0," would also
    // match inside "400,".
    EXPECT_NE(csv.find("\n0,input register,float32,1,\"CH 1 temperature"), std::string::npos);
    EXPECT_NE(csv.find("\n263,input register,int16,64,"), std::string::npos);
    EXPECT_NE(csv.find("\n405,input register,uint32,,\"time of the newest record"),
              std::string::npos);
    EXPECT_NE(csv.find("\n463,discrete input,bool,64,\"CH 64 unacknowledged alarm\""),
              std::string::npos);
    EXPECT_NE(csv.find("\n64,coil,bool,64,"), std::string::npos);
    // Each row ends with a line break, the last one too, and no description may contain one. The
    // count is then one header plus one row per point.
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')),
              1 + scadaPoints().size());
}

// A connection for unit 9. The lambda holds its own copy of the image, so the connection does not
// depend on the lifetime of the caller's object.
ScadaConnection connection(const ScadaImage& image, bool writes = false) {
    ScadaRequestContext context;
    context.allowWrites = writes;
    return ScadaConnection([image] { return image; }, 9, context);
}

TEST(ScadaConnectionTest, framesArriveInPiecesOrTogetherAndHeadersThatCannotBeModbusEndIt) {
    const ScadaImage image = twoInstruments();
    // The header holds transaction 0x1234, protocol 0, a length of 6 (unit id plus five request
    // bytes) and unit 9. Address 0x0192 is 402, the number of Instruments, hence the 2 that ends
    // the answer.
    const Bytes one = {0x12, 0x34, 0, 0, 0, 6, 9, 4, 0x01, 0x92, 0, 1};  // register 402
    const Bytes answer = {0x12, 0x34, 0, 0, 0, 5, 9, 4, 2, 0, 2};

    // Byte by byte, then two at once, then for units 0 and 255 but not 8.
    ScadaConnection c = connection(image);
    Bytes out;
    // receive must return true for each piece and append an answer only once the twelfth byte
    // completes the frame.
    for (std::uint8_t b : one) ASSERT_TRUE(c.receive(&b, 1, out));
    EXPECT_EQ(out, answer);
    out.clear();
    Bytes two = one;
    two.insert(two.end(), one.begin(), one.end());
    ASSERT_TRUE(c.receive(two.data(), two.size(), out));
    EXPECT_EQ(out.size(), 2 * answer.size());
    // Units 0 and 255 are answered like the connection's own unit 9. A frame for unit 8 is dropped
    // without a reply, yet the connection stays open.
    for (std::uint8_t unit : {0, 255, 8}) {
        out.clear();
        Bytes other = one;
        other[6] = unit;
        ASSERT_TRUE(c.receive(other.data(), other.size(), out));
        EXPECT_EQ(out.empty(), unit == 8) << int(unit);
    }
    // One frame sent byte by byte, two together and one each for units 0 and 255 make five; the
    // frame for unit 8 is counted apart.
    EXPECT_EQ(c.counts().requests, 5u);
    EXPECT_EQ(c.counts().otherUnits, 1u);
    EXPECT_FALSE(c.partial());

    struct Bad {
        Bytes sent;
        const char* problem;
    };
    // The length counts the unit id and what follows: 1 leaves no room for a function code, and
    // 254 is the unit id plus the 253 bytes a request may have. The third row also has a bad
    // length, 0, but with six of the seven header bytes it is not judged yet.
    const Bad bad[] = {
        {{0, 1, 0, 1, 0, 6, 9, 4, 0, 0, 0, 1}, "protocol id 1 is not Modbus (0)"},
        {{0, 1, 0, 0, 0, 1, 9}, "a frame length of 1 is too short"},
        {{0, 1, 0, 0, 0, 0}, ""},  // a header still incomplete: nothing yet
        {{0, 1, 0, 0, 0x10, 0, 9},
         "a frame length of 4096 is longer than any Modbus request (254)"},
    };
    for (const Bad& b : bad) {
        ScadaConnection fresh = connection(image);
        Bytes got;
        const bool open = fresh.receive(b.sent.data(), b.sent.size(), got);
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(fresh.problem(), b.problem);
        EXPECT_EQ(open, *b.problem == 0);
        // Once ended, nothing more is answered.
        if (!open) EXPECT_FALSE(fresh.receive(one.data(), one.size(), got));
    }

    ScadaConnection writer = connection(image, true);
    const Bytes ack = {0, 1, 0, 0, 0, 6, 9, 5, 0, 12, 0xFF, 0};
    ASSERT_TRUE(writer.receive(ack.data(), ack.size(), out));
    // Taking the acknowledgements also empties the list, so a second call finds nothing and no
    // coil write is applied twice.
    EXPECT_EQ(writer.takeAcknowledgements(), std::vector<int>{12});
    EXPECT_TRUE(writer.takeAcknowledgements().empty());
}

// A client socket on 127.0.0.1:`port`.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// Whether the server closed `fd` within `limit` (reading anything it sent before).
bool closedByServer(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    char buffer[512];
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // Polls in steps of 100 ms so that the time limit is looked at even when nothing arrives.
        if (::poll(&p, 1, 100) == 1) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // 0 is an orderly close and a negative result a reset; both mean the server has ended
            // the connection.
            if (n <= 0) return true;
        }
    }
    return false;
}

TEST(ScadaListenerTest, idleHalfFramedAndMalformedConnectionsAreClosedAndTold) {
    ScadaImageStore image;
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::string> reasons;
    // The handler runs while the test waits on another thread, hence the lock. It captures mutex,
    // condition and vector by reference; they are declared before the listener and so outlive it.
    ScadaListener listener(image, {[&](const std::string& who, const std::string& why) {
                                       std::lock_guard lock(mutex);
                                       reasons.push_back(who + ": " + why);
                                       told.notify_all();
                                   },
                                   {}});
    ScadaListener::Options o;
    o.bind = "127.0.0.1";
    // Port 0 lets the system pick a free port, which listener.port() then tells, so parallel test
    // runs do not collide.
    o.port = 0;
    o.allowed = ClientAllowList::parse("127.0.0.1");
    // The first two clients fill both places. The malformed one connects only after they have been
    // closed, otherwise it could be turned away for lack of room.
    o.maxClients = 2;
    o.idleLimit = std::chrono::milliseconds(300);
    ASSERT_FALSE(listener.start(o).has_value());

    const int idle = connectTo(listener.port());
    const int halfFramed = connectTo(listener.port());
    // Eight bytes of a twelve-byte frame: an incomplete request does not count as one, so this
    // connection meets the same idle limit as the silent one.
    const unsigned char part[] = {0, 1, 0, 0, 0, 6, 1, 4};
    ASSERT_EQ(::send(halfFramed, part, sizeof part, 0), static_cast<ssize_t>(sizeof part));
    EXPECT_TRUE(closedByServer(idle, std::chrono::seconds(10)));
    EXPECT_TRUE(closedByServer(halfFramed, std::chrono::seconds(10)));
    ::close(idle);
    ::close(halfFramed);

    const int malformed = connectTo(listener.port());
    const unsigned char wrong[] = {0, 1, 0, 7, 0, 6, 1, 4, 0, 0, 0, 1};
    ASSERT_EQ(::send(malformed, wrong, sizeof wrong, 0), static_cast<ssize_t>(sizeof wrong));
    EXPECT_TRUE(closedByServer(malformed, std::chrono::seconds(10)));
    ::close(malformed);

    std::unique_lock lock(mutex);
    // The client may see its socket closed before the handler has run, so the test waits for the
    // third reason instead of reading the list at once.
    ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(10), [&] { return reasons.size() >= 3; }));
    EXPECT_EQ(
        std::count(reasons.begin(), reasons.end(), "127.0.0.1: closed: no request for 300 ms"), 2);
    EXPECT_EQ(reasons.back(), "127.0.0.1: closed: protocol id 7 is not Modbus (0)");
    // Released before the listener is stopped, because the handler takes the same mutex.
    lock.unlock();
    EXPECT_EQ(listener.stats().refused, 3u);
    EXPECT_EQ(listener.stats().lastRefusal, "127.0.0.1: closed: protocol id 7 is not Modbus (0)");
    listener.stop();
    EXPECT_FALSE(listener.listening());
}

TEST(ScadaListenerTest, listeningOnEveryInterfaceTakesIpv4ClientsByTheirIpv4Address) {
    ScadaImageStore image;
    std::mutex mutex;
    std::vector<std::string> reasons;
    ScadaListener listener(image, {[&](const std::string& who, const std::string& why) {
                                       std::lock_guard lock(mutex);
                                       reasons.push_back(who + ": " + why);
                                   },
                                   {}});
    ScadaListener::Options o;
    // On the IPv6 wildcard an IPv4 client shows up as ::ffff:127.0.0.1. The IPv4 range has to
    // match it, and the request must be answered with no refusal told.
    o.bind = "::";
    o.port = 0;
    o.allowed = ClientAllowList::parse("127.0.0.0/8");
    if (const auto problem = listener.start(o)) GTEST_SKIP() << "no IPv6 here: " << *problem;
    const int fd = connectTo(listener.port());
    const unsigned char request[] = {0, 7, 0, 0, 0, 6, 1, 2, 1, 0xF4, 0, 4};  // inputs 500..503
    ASSERT_EQ(::send(fd, request, sizeof request, 0), static_cast<ssize_t>(sizeof request));
    unsigned char reply[10] = {};
    // The answer is seven header bytes, function code, byte count and one data byte. MSG_WAITALL
    // keeps recv from returning with only part of it.
    EXPECT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), 10);
    EXPECT_EQ(reply[7], 2);
    EXPECT_EQ(reply[9], 0);  // not acquiring, nothing active
    ::close(fd);
    listener.stop();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(reasons.empty()) << reasons.front();
}

TEST(ScadaListenerTest, aPortInUseIsSaidAndNothingListens) {
    ScadaImageStore image;
    ScadaListener first(image, {});
    ScadaListener::Options o;
    o.bind = "127.0.0.1";
    o.port = 0;
    ASSERT_FALSE(first.start(o).has_value());
    ScadaListener second(image, {});
    // The second listener asks for the very port the first was given, and the first still holds
    // it.
    o.port = first.port();
    const auto problem = second.start(o);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(*problem, "address already in use");
    EXPECT_FALSE(second.listening());
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// Stands in for the application's state: acquisition mode and no scan, whatever the test does to
// the feed.
class FixedCoreState final : public CoreState {
  public:
    [[nodiscard]] OperatingMode operatingMode() const override {
        return OperatingMode::Acquisition;
    }
    [[nodiscard]] bool scanInProgress() const override { return false; }
};

// The float of global channel `channel` and its state, read by a client over 127.0.0.1.
std::pair<float, int> readChannel(int port, int channel) {
    const int fd = connectTo(port);
    // Two registers per float: channel 2 starts at address 2 and channel 64 at 126, so one byte
    // holds it.
    const auto address = static_cast<std::uint8_t>(2 * (channel - 1));
    const unsigned char floatRequest[] = {0, 1, 0, 0, 0, 6, 1, 4, 0, address, 0, 2};
    // States start at 300 for channel 1, so channel 2 is 301, sent as 0x01 0x2D.
    const auto stateAddress = static_cast<std::uint16_t>(299 + channel);
    const unsigned char stateRequest[] = {0,
                                          2,
                                          0,
                                          0,
                                          0,
                                          6,
                                          1,
                                          4,
                                          static_cast<unsigned char>(stateAddress >> 8),
                                          static_cast<unsigned char>(stateAddress),
                                          0,
                                          1};
    unsigned char reply[32] = {};
    // A state of -1 marks an exchange that failed; the server has no such state, so callers
    // comparing states notice it.
    std::pair<float, int> out{0.0f, -1};
    if (::send(fd, floatRequest, sizeof floatRequest, 0) == sizeof floatRequest &&
        ::recv(fd, reply, 13, MSG_WAITALL) == 13) {
        const std::uint32_t bits = (std::uint32_t{reply[9]} << 24) |
                                   (std::uint32_t{reply[10]} << 16) |
                                   (std::uint32_t{reply[11]} << 8) | reply[12];
        out.first = std::bit_cast<float>(bits);
    }
    if (::send(fd, stateRequest, sizeof stateRequest, 0) == sizeof stateRequest &&
        ::recv(fd, reply, 11, MSG_WAITALL) == 11)
        out.second = (reply[9] << 8) | reply[10];
    ::close(fd);
    return out;
}

TEST(ScadaServerFeedTest, recordsOfTheAcquisitionThreadReachClientsAndNoneOutlivesAcquisition) {
    test::TempDir data;
    VirtualClock clock;
    ScriptedDialogs dialogs;
    NullMainView view;
    Station station(
        clock, dialogs, view, [&data] { return std::optional(data.folder()); }, nullptr);
    InstrumentRecords& r = station.records;
    // The records are filled by hand as one Instrument with four enabled channels from global
    // channel 1 on. That makes channel 5 the first that does not exist.
    r.table.InstrumentCount = 1;
    r.eeprom[0].TypeCode = 17;
    r.eeprom[0].ChannelCount = 4;
    for (int ch = 0; ch < 4; ++ch) r.channels[ch][0].Enable = 1;
    r.devFile[0].FirstChannel = 0;
    FixedCoreState core;
    test::IdleDataLog dataLog;
    ScadaServer server(station, core, dataLog);
    ScadaConfig config;
    config.enabled = true;
    config.bind = "127.0.0.1";
    config.port = 0;  // any free port (the file cannot ask for it)
    server.apply(config);
    // A port of 0 means the server is not listening; its state text then says why.
    ASSERT_NE(server.port(), 0) << server.state().text;

    station.feed.tellAcquisitionStarting();
    // Once acquisition is starting, a channel that exists reads "no reading yet" until the first
    // record arrives.
    EXPECT_EQ(readChannel(server.port(), 2).second, 4);  // no reading yet
    EXPECT_EQ(readChannel(server.port(), 5).second, 5);  // no such channel
    station.feed.tellAcquisitionStarted();
    // The acquisition thread publishes a record a millisecond until the end of the block.
    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    {
        std::jthread acquisition([&] {
            FeedRecord record;
            for (float& v : record.display.readings.values) v = kNoReadingYet;
            for (int tick = 0; !stop; ++tick) {
                // Index 1 is channel 2. Its value alternates between 40 and 41, so a client that
                // got a mixture of two records' bytes would see some other number.
                record.display.readings.values[1] = 40.0f + static_cast<float>(tick % 2);
                record.display.readings.values[2] = kChannelSilent;
                record.tickSeconds = tick * 0.1;
                station.feed.publishRecord(record);
                // Counted after publishing, so a nonzero count means that the server has been
                // given at least one record.
                ++published;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // Declared after the thread, so it is destroyed first and sets the flag before jthread's
        // destructor joins. This also covers an ASSERT that leaves the loop early; without it the
        // join would wait forever.
        struct StopAtEnd {
            std::atomic<bool>& stop;
            ~StopAtEnd() { stop = true; }
        } stopAtEnd{stop};
        while (published == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Fifty rounds of fresh connections compete with a record each millisecond, to bring reads
        // and updates together.
        for (int i = 0; i < 50; ++i) {
            const auto [value, state] = readChannel(server.port(), 2);
            ASSERT_TRUE(value == 40.0f || value == 41.0f) << value;
            EXPECT_EQ(state, 0);
            EXPECT_EQ(readChannel(server.port(), 3).second, 3);  // silent: a sensor fault
        }
    }
    // The publishing thread was joined at the end of the block, so no record can follow this call
    // and bring a value back.
    station.feed.tellAcquisitionStopped();
    const auto [after, stateAfter] = readChannel(server.port(), 2);
    // The last value, 40 or 41, must not stay visible: the channel is back to NaN and "no reading
    // yet".
    EXPECT_TRUE(std::isnan(after));
    EXPECT_EQ(stateAfter, 4);
    server.shutdown();
}

}  // namespace
}  // namespace tvx
