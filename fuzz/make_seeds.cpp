// Builds the seed corpus of every fuzz target from the real program and the simulated
// Instruments: what they write and answer is what a valid input looks like.
// Usage: make_fuzz_seeds OUTPUT_FOLDER  (a folder per target is made in it)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include "Scenarios.h"
#include "history/HistoryCodec.h"
#include "model/InstrumentFiles.h"
#include "instrument-sim/InstrumentProfile.h"
#include "instrument-sim/SimInstrument.h"
#include "instrument-sim/SimXModem.h"
#include "platform/PortMap.h"
#include "transfer/XModem.h"

using namespace tvx;
using namespace tvx::fuzz;

namespace {

// Set once in main, before the first seed function runs; seed() makes its target folders under it.
std::filesystem::path g_out;

// Writes one corpus file, OUTPUT_FOLDER/target/name. A second run replaces files of the same name
// but leaves others in place, so a seed that is renamed here leaves its old file behind in an
// existing output folder.
void seed(const std::string& target, const std::string& name,
          const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path folder = g_out / target;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> bytesOfText(const std::string& text) {
    // Iterators do not convert to a byte, so the braces pick the vector's range constructor and
    // not a two-element list. The string's own length counts, so zero bytes inside it are kept.
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators skip no white space, so the bytes come out as stored. A file that
    // cannot be opened gives an empty vector, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Several Instruments streaming for `ticks` ticks, their bytes cut at random places.
void streamSeeds() {
    // The header holds the number of Instruments less one, then three bytes for each: {0, 16, 7,
    // 0} is one Instrument of type 17 with 8 channels. Bytes not listed are zero, so every seed's
    // records start at the same offset, kStreamHeader.
    const struct {
        const char* name;
        std::array<std::uint8_t, kStreamHeader> header;
        int ticks;
        bool unplug;    // the first Instrument is unplugged half-way
        bool plugBack;  // ... and plugged back in ten ticks later
    } cases[] = {
        {"one-type17-8ch", {0, 16, 7, 0}, 40, false, false},
        {"two-fahrenheit", {1, 16, 15, 1, 6, 3, 0}, 40, false, false},
        {"four-mixed", {3, 0, 0, 0, 16, 15, 0, 24, 7, 1, 12, 1, 0}, 60, false, false},
        {"unplugged", {1, 16, 3, 0, 16, 3, 0}, 30, true, false},
        {"replugged", {1, 16, 3, 0, 16, 3, 0}, 50, true, true},
    };
    for (const auto& c : cases) {
        Harness h;
        const auto sims = addStreamInstruments(h, c.header);
        // With nothing started there is no stream to record, so the case is left out without a
        // message.
        if (startStream(h) == 0) continue;
        // A fixed seed, made anew for each case: the cuts are the same on every run, and changing
        // one case does not move those of the others. The plain remainder below is used because
        // the standard's distributions may differ between libraries.
        std::mt19937 random(7);
        // The whole header comes first, then records with a two-byte head: an action with a port
        // index, and a length. Only data records have bytes after the head.
        std::vector<std::uint8_t> out(c.header.begin(), c.header.end());
        for (int tick = 0; tick < c.ticks; ++tick) {
            // How much of each Instrument's output of this tick is already recorded.
            std::vector<std::size_t> at(sims.size(), 0);
            std::vector<std::vector<std::uint8_t>> bytes;
            for (const auto& sim : sims) {
                // The output goes only into the recording, not to the harness; the harness was
                // needed to get the Instruments streaming.
                sim->tick(std::chrono::milliseconds(100));
                bytes.push_back(sim->takeOutput());
            }
            // Chunks of the Instruments interleaved, each a random length.
            bool left = true;
            // Each round takes one piece from every Instrument that has bytes left; a round that
            // finds none ends the loop. So all bytes of a tick are recorded before its tick
            // record.
            while (left) {
                left = false;
                for (std::size_t i = 0; i < sims.size(); ++i) {
                    const std::size_t rest = bytes[i].size() - at[i];
                    if (rest == 0) continue;
                    // From 1 to 23 bytes, but no more than are left: with 30 left and a draw of
                    // 22, 23 go now and at most 7 next time. The length is never 0 and fits its
                    // single byte.
                    const std::size_t n = std::min<std::size_t>(rest, 1 + random() % 23);
                    // The index is at most 3 with four Instruments, so it stays in the low two
                    // bits, clear of the action bits used below.
                    out.push_back(static_cast<std::uint8_t>(i));
                    out.push_back(static_cast<std::uint8_t>(n));
                    out.insert(out.end(), bytes[i].begin() + static_cast<std::ptrdiff_t>(at[i]),
                               bytes[i].begin() + static_cast<std::ptrdiff_t>(at[i] + n));
                    at[i] += n;
                    left = true;
                }
            }
            out.push_back(static_cast<std::uint8_t>(1 << 2));  // one tick
            out.push_back(0);
            // Ticks count from 0: the 50-tick case unplugs after tick 25 and plugs back after tick
            // 35. The simulated Instrument goes on producing in between, so the recording also has
            // bytes for a port that is unplugged.
            if (c.unplug && tick == c.ticks / 2) {
                out.push_back(0x80);
                out.push_back(0);
            }
            if (c.plugBack && tick == c.ticks / 2 + 10) {
                out.push_back(0x40);
                out.push_back(0);
            }
        }
        seed("temperature_stream", c.name, out);
        clearScratchFolder();
    }
}

// The replies of simulated Instruments to the block exchanges, recorded in order.
void blockSeeds() {
    const struct {
        const char* name;
        std::vector<const char*> profiles;  // one per port; "" for a port without an answer
        std::uint8_t selector;
    } cases[] = {
        {"type17-8ch", {"type=17,channels=8,serial=A1"}, 1},
        {"type7-local-info", {"type=7,channels=4,serial=B2"}, 9},
        {"silent-port-then-two",
         {"", "type=1,channels=1,serial=C3", "type=25,channels=16,serial=D4"},
         2},
        {"faults", {"type=13,channels=3,serial=E5,fault=no-first-echo,fault=dead-channel:2"}, 0},
        {"four",
         {"type=17,channels=2,serial=F1", "type=6,channels=2,serial=F2",
          "type=10,channels=1,serial=F3", "type=26,channels=2,serial=F4"},
         5},
    };
    for (const auto& c : cases) {
        Harness h;
        // The two bytes the block_replies target reads first: it makes 1 + (first & 3) ports, so
        // three profiles are stored as 2, and it passes the second to runBlockExchanges. The same
        // selector is used for the recording below, so the replies match the exchanges that will
        // ask for them.
        std::vector<std::uint8_t> out{static_cast<std::uint8_t>(c.profiles.size() - 1), c.selector};
        std::vector<std::shared_ptr<SimInstrument>> sims;
        // The scan talks to several ports from threads of its own: one recording at a time.
        std::mutex recording;
        for (std::size_t i = 0; i < c.profiles.size(); ++i) {
            std::shared_ptr<SimInstrument> sim;
            if (*c.profiles[i] != '\0') {
                std::string error;
                const auto profile = InstrumentProfile::parse(c.profiles[i], error);
                // The profiles are constants of this program, so one that does not parse ends the
                // whole run with status 1. Seeds already written stay.
                if (!profile) {
                    std::fprintf(stderr, "%s: %s\n", c.profiles[i], error.c_str());
                    std::exit(1);
                }
                sim = std::make_shared<SimInstrument>(*profile);
            }
            // Ports count from 1. The responder keeps its own share of the simulated Instrument,
            // but refers to `out` and `recording`, which are locals of this loop.
            h.addPort(static_cast<int>(i) + 1)
                ->setResponder([sim, &out, &recording](std::span<const std::uint8_t> written,
                                                       ScriptedPort& p) {
                    // Held from the Instrument's answer to the append and the feed, so a reply is
                    // recorded whole and the replies of several ports follow one another in the
                    // order their writes were answered.
                    std::lock_guard lock(recording);
                    Reply reply;
                    // A port without an Instrument still records an empty reply. The silence thus
                    // takes its place in the script, and the replies after it are not shifted to
                    // earlier writes.
                    if (sim) {
                        sim->consume(written);
                        reply.bytes = sim->takeOutput();
                    }
                    ReplyScript::append(out, reply);
                    p.feed(reply.bytes);
                });
            sims.push_back(sim);
        }
        runBlockExchanges(h, c.selector);
        // `out` and `recording` are declared after `h` and so destroyed before it. Without this, a
        // write during the harness's shutdown would call a responder whose references are gone.
        for (auto& line : h.lines) line->setResponder(nullptr);
        seed("block_replies", c.name, out);
        clearScratchFolder();
    }
}

// What simulated Instruments answer to the Modbus dialog and a console line, one reply per
// command.
void modbusSeeds() {
    const struct {
        const char* name;
        const char* profile;
    } cases[] = {
        {"type17-five-rates", "type=17,serial=M1,mb=3:2:42"},
        {"type5-two-rates", "type=5,serial=M2,mb=1:0:17"},
        {"type25-refused-write", "type=25,serial=M3,fault=refuse"},
        {"short-reply", "type=18,serial=M4,fault=short-mb"},
        {"address-out-of-range", "type=2,serial=M5,mb=0:0:248"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto profile = InstrumentProfile::parse(c.profile, error);
        if (!profile) {
            std::fprintf(stderr, "%s: %s\n", c.profile, error.c_str());
            std::exit(1);
        }
        auto sim = std::make_shared<SimInstrument>(*profile);
        Harness h;
        // The modbus_console target computes 1 + data[0] % 26, so type 17 is stored as 16 and
        // comes back as 17.
        std::vector<std::uint8_t> out{static_cast<std::uint8_t>(profile->typeCode - 1)};
        h.addPort(1)->setResponder(
            [sim, &out](std::span<const std::uint8_t> written, ScriptedPort& p) {
                sim->consume(written);
                // A command may arrive in several writes. The Instrument hears each, but only the
                // one with the CR takes the output and records a reply, which keeps one reply to
                // one command; recording every write would put empty replies in between.
                if (std::find(written.begin(), written.end(), '\r') == written.end()) return;
                Reply reply;
                reply.bytes = sim->takeOutput();
                ReplyScript::append(out, reply);
                p.feed(reply.bytes);
            });
        runModbusAndConsole(h, profile->typeCode);
        // As with the block replies, the responder refers to `out`, which is destroyed before the
        // harness.
        h.lines[0]->setResponder(nullptr);
        seed("modbus_console", c.name, out);
        clearScratchFolder();
    }
}

void settingsSeeds() {
    // Saves through the program's own code, so the seeds follow the file format when it changes.
    // The defaults are applied first, so a seed differs from them only by what `change` sets; the
    // file must be read before the scratch folder is cleared.
    const auto saved = [](auto change) {
        Harness h;
        h.app.station().settings.applyDefaults();
        change(h.app.station().settings);
        h.app.station().settings.SaveSettings();
        auto bytes = readAll(scratchFolder() + kSettingsFileName);
        clearScratchFolder();
        return bytes;
    };
    seed("settings_file", "defaults", saved([](Settings&) {}));
    seed("settings_file", "target-and-ports", saved([](Settings& s) {
             s.setLogTargetPath("/home/plant/logs/transformer-3.tem");
             s.record.ExcludedPorts[0] = 1;
             s.record.ExcludedPorts[6] = 1;
             s.record.PortFlags[2] = 1;
             s.record.TrendRate = 0.1f;
             s.record.LogInterval = 0.2f;
         }));
    seed("settings_file", "spreadsheet-long-path", saved([](Settings& s) {
             s.record.LogFormat = LogFormat::Xlsx;
             s.record.TrendMax = 400.0f;
             s.record.TrendMin = -40.0f;
             // 2106 characters in all, the six of "/data/" and 2100 more.
             s.setLogTargetPath("/data/" + std::string(2100, 'x'));
         }));
    auto shortFile = saved([](Settings&) {});
    // Keeps the first 1050 bytes. It would pad with zeros if the saved file were shorter than
    // that, so the number must stay below the file's size for the seed to be a cut-off file.
    shortFile.resize(1050);
    seed("settings_file", "short", shortFile);
}

void instrumentFileSeeds() {
    InstrumentRecords records;
    ResetDevFile(records, 0);
    DevFile& f = records.devFile[0];
    // Copies `f` as it is at the time of the call, after the two selector bytes. The target adds 1
    // to each, so (16, 7) means type 17 with 8 channels.
    const auto file = [&](std::uint8_t type, std::uint8_t channels) {
        std::vector<std::uint8_t> out{type, channels};
        const auto bytes = bytesOf(f);
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    };
    seed("instrument_file", "defaults-type17-8ch", file(16, 7));
    // These changes stay in `f`, so the short seed further down carries them too, as far as its
    // bytes reach.
    setFixedText(f.Name[0], sizeof f.Name[0], "Top oil");
    setFixedText(f.Name[3], sizeof f.Name[3], "Winding C hot spot");
    f.AlarmHigh[0] = 95.0f;
    f.AlarmLow[1] = 10.0f;
    f.LogEnable[2] = 0;
    f.GraphEnable[1] = 0;
    f.Color[0] = 0x123456;
    seed("instrument_file", "named-type7-4ch", file(6, 3));
    auto shortFile = file(0, 15);
    // The two selector bytes count, so 598 bytes are left for the file itself.
    shortFile.resize(600);
    seed("instrument_file", "short-type1-16ch", shortFile);
}

void portMapSeeds() {
    seed("port_map", "plain", bytesOfText("COM1=/dev/ttyUSB0\nCOM2=/dev/ttyUSB1\n"));
    // COM32 here, and COM0 and COM33 among the problems below, put seeds at both ends of the port
    // numbers. LF and CR LF line ends are mixed on purpose.
    seed("port_map", "comments-and-blanks",
         bytesOfText("# plant room 3\n\n  COM7 = /dev/ttyS0   # panel A\r\nCOM32=/dev/pts/4\n"));
    seed("port_map", "problems",
         bytesOfText("COM0=/dev/x\nCOM33=/dev/y\nCOM3=\nCOM4=/dev/a\nCOM4=/dev/b\nnonsense\n"));
}

// The plant_config target writes the same bytes to publishing.conf, alarms.conf and station.conf,
// so each of these seeds goes through all three loaders, whichever file its section belongs to.
void plantConfigSeeds() {
    seed("plant_config", "publishing",
         bytesOfText("[mqtt]\nenabled=true\nhost=broker\nport=1884\nstation=\"Hall 2, T12\"\n"
                     "interval=0.5\ntopic_prefix=plant/north\n"));
    seed("plant_config", "alarms",
         bytesOfText("[alarms]\nnotifications=false\ndelay=2.5\nhysteresis=1\n[channel12]\n"
                     "delay=10\n[channelX]\ndelay=abc\n"));
    seed("plant_config", "station", bytesOfText("[station]\nrescan_interval=30 # seconds\n"));
}

void alarmConfigSeeds() {
    seed("alarm_config", "saved",
         bytesOfText("[alarms]\nnotifications=true\nsound=false\ndelay=2.5\nhysteresis=1\n"
                     "rise=5\nrise_window=60\n\n[channel12]\ndelay=0\nhysteresis=0\nrise=0\n"
                     "rise_window=30\n"));
    // Entries at the edge of the format: a channel that is no number, channel 0 just below the
    // lowest the target accepts, a line with neither key nor value, a section opened twice. A nan
    // that got through would fail the target's range check, since comparisons with NaN are false.
    seed("alarm_config", "by-hand",
         bytesOfText("; comment\n[alarms]\n rise = 4.5 \r\n[channel3]\nrise_window=2\n"
                     "[channelX]\ndelay=nan\n[channel0]\n=\n[alarms]\nsound=maybe\n"));
}

// The history_store target uses every input twice: all of it as history.conf, then the first byte
// modulo 65 as a column count with the rest as a row. A config seed starting with '[' (91) is thus
// also tried as a row of 26 columns.
void historyStoreSeeds() {
    seed("history_store", "config",
         bytesOfText("[history]\nenabled=true\nrecent_days=31\nlong_years=10\nmax_size_mb=4096\n"));
    seed("history_store", "config-repairs",
         bytesOfText("[history]\nrecent_days=0\nlong_years=x\nmax_size_mb=-1\nfoo\n"));
    // Rows as the store packs them: a key second, a minute and a layout list of three columns.
    const float values[3] = {21.5f, -999.22f, 260.0f};
    tvx::SecondEncoder encoder;
    // The same second the target passes to its decoder, and a whole minute: 29983334 times 60.
    const std::string second = encoder.encode(1799000040, values);
    tvx::MinuteAccumulator minute;
    // The column count must match the three values added, and the count byte put before the rows
    // below.
    minute.reset(3);
    minute.add(0, values);
    minute.add(7, values);
    const std::string packed = minute.encode();
    // The layout text is made a std::string so that all three pairs have one type, which the
    // braced list needs.
    for (const auto& [name, bytes] : {std::pair{"second", second}, std::pair{"minute", packed},
                                      std::pair{"layout", std::string("12,13,14")}}) {
        std::vector<std::uint8_t> row{3};
        row.insert(row.end(), bytes.begin(), bytes.end());
        seed("history_store", name, row);
    }
}

// What SCADA clients send: reads of each table, writes, two requests in one piece, and a
// header that is not Modbus. The first byte is the fuzz target's piece size and switches.
void scadaSeeds() {
    // Two Modbus TCP requests after the switch byte: function 4 for 16 registers from address 0,
    // then function 2 for 4 inputs from 0x01F4 (500). The length field, 6, counts the unit byte
    // and the five bytes after it.
    const std::vector<std::uint8_t> reads = {0x07, 0, 1, 0, 0, 0, 6, 1, 4, 0, 0, 0, 16,
                                             0, 2, 0, 0, 0, 6, 1, 2, 1, 0xF4, 0, 4};
    seed("scada_requests", "reads", reads);
    // Function 5 switches coil 4 on, then function 15 writes 10 coils, which need 2 data bytes.
    // Its length is 9: unit, function, two for the address, two for the count, the byte count and
    // the data.
    seed("scada_requests", "writes",
         {0x4b, 0, 3, 0, 0, 0, 6, 1, 5, 0, 4, 0xFF, 0, 0, 4, 0, 0, 0, 9, 0xFF, 15, 0, 0, 0, 10, 2,
          0x11, 0x02});
    seed("scada_requests", "little-status", {0xBF, 0, 5, 0, 0, 0, 6, 0, 4, 1, 0x90, 0, 7});
    // Only the protocol field is wrong, 7 where Modbus has 0; the length and the request are well
    // formed, so nothing else can be the reason to turn it down.
    seed("scada_requests", "not-modbus", {0x00, 0, 1, 0, 7, 0, 6, 1, 4, 0, 0, 0, 1});
}

// A real log: what a run writes into a new target.
std::vector<std::uint8_t> realLog() {
    std::vector<std::uint8_t> log;
    Harness h;
    InstrumentProfile profile;
    profile.serialNumber = "FZ-LOG";
    profile.channelCount = 4;
    auto sim = std::make_shared<SimInstrument>(profile);
    h.addPort(1)->setResponder([sim](std::span<const std::uint8_t> written, ScriptedPort& p) {
        sim->consume(written);
        p.feed(sim->takeOutput());
    });
    // Without exactly one Instrument found, the log stays empty, and the "earlier-run" seed then
    // has the same bytes as "empty".
    if (h.app.ScanComPorts() == 1) {
        h.app.station().settings.setLogTargetPath(scratchFolder() + "seed.tem");
        h.app.SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView);
        h.dataLog.set_acqui_speed(0.2);
        h.dataLog.StartLogging(false);
        for (int i = 0; i < 8; ++i) h.tick();
        h.dataLog.StartLogging(true);
        h.tick();
        // Read after the last tick and before the clearing below, which would remove the file.
        log = readAll(scratchFolder() + "seed.tem");
    }
    clearScratchFolder();
    return log;
}

void textLogSeeds() {
    const std::vector<std::uint8_t> log = realLog();
    // Five header bytes: the flags, then the extra line count and the target's size, low byte
    // first; 65001 is stored as 0xE9, 0xFD. The continuation has no size, being whatever follows
    // the target, so the target must stay under 65536 bytes for the split to fall in the right
    // place.
    const auto input = [](std::uint8_t flags, std::uint16_t extraLines,
                          const std::vector<std::uint8_t>& target,
                          const std::vector<std::uint8_t>& continuation) {
        std::vector<std::uint8_t> out{flags, static_cast<std::uint8_t>(extraLines & 0xFF),
                                      static_cast<std::uint8_t>(extraLines >> 8),
                                      static_cast<std::uint8_t>(target.size() & 0xFF),
                                      static_cast<std::uint8_t>(target.size() >> 8)};
        out.insert(out.end(), target.begin(), target.end());
        out.insert(out.end(), continuation.begin(), continuation.end());
        return out;
    };
    seed("text_log_existing", "empty", input(0, 0, {}, {}));
    seed("text_log_existing", "earlier-run", input(0, 0, log, {}));
    seed("text_log_existing", "older-header", input(0, 0, bytesOfText("Ke\r\nold header\r\n"), {}));
    seed("text_log_existing", "not-a-log", input(0, 0, bytesOfText("#!/bin/sh\necho hi\n"), {}));
    seed("text_log_existing", "full-with-continuation", input(1, 65001, log, log));
    seed("text_log_existing", "full-continuation-not-a-log",
         input(1, 65001, log, bytesOfText("PK\x03\x04")));
}

// What a sending peer answers to the XMODEM receiver, one reply per write of the receiver,
// recorded as the target reads it.
std::vector<std::uint8_t> recordXModem(
    std::array<std::uint8_t, kXModemHeader> header,
    const std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>& peer) {
    // The header goes both into the seed and into the run, so the recorded replies belong to the
    // settings they will be replayed with.
    std::vector<std::uint8_t> out(header.begin(), header.end());
    (void)runXModemReceive(header, [&](std::span<const std::uint8_t> written, ScriptedPort& p) {
        Reply reply;
        reply.bytes = peer(written);
        ReplyScript::append(out, reply);
        p.feed(reply.bytes);
    });
    clearScratchFolder();
    return out;
}

// The simulated Instrument's sender of `file`; with `hearsCrcRequests` false it never hears
// 'C', so the receiver falls back to the checksum.
std::vector<std::uint8_t> simSender(std::array<std::uint8_t, kXModemHeader> header,
                                    std::vector<std::uint8_t> file, bool hearsCrcRequests) {
    // Collects what the sender puts out between two writes of the receiver. It is declared before
    // `sim`, whose callback refers to it.
    std::vector<std::uint8_t> pending;
    SimXModem sim([&pending](std::span<const std::uint8_t> b) {
        pending.insert(pending.end(), b.begin(), b.end());
    });
    sim.startSending(std::move(file));
    return recordXModem(header, [&](std::span<const std::uint8_t> written) {
        for (const std::uint8_t b : written) {
            // Only the CRC request is dropped; the receiver's other bytes still reach the sender.
            if (b == kXmCrcRequest && !hearsCrcRequests) continue;
            sim.consume(b);
        }
        // Hands over the bytes and leaves `pending` empty, so no byte is sent in two replies.
        return std::exchange(pending, {});
    });
}

// A packet of `size` bytes (128 or 1024) with block number `block`, CRC-16 or checksum.
std::vector<std::uint8_t> packet(std::uint8_t block, std::span<const std::uint8_t> data,
                                 std::size_t size, bool crc) {
    // The third byte is the complement of the block number: block 2 gives 253, and the two add up
    // to 255.
    std::vector<std::uint8_t> p{size == 1024 ? kXmStx : kXmSoh, block,
                                static_cast<std::uint8_t>(255 - block)};
    p.insert(p.end(), data.begin(), data.end());
    // Fills a short last block: 152 bytes in a 1024-byte packet get 872 pad bytes. Data longer
    // than `size` would be cut here.
    p.resize(3 + size, kXmPad);
    // A view into `p` that a push_back may invalidate, so the check value is computed before the
    // first byte of it is appended. It covers the padding but not the three header bytes.
    const auto payload = std::span<const std::uint8_t>(p).subspan(3);
    if (crc) {
        const std::uint16_t c = xmodemCrc16(payload);
        // XMODEM sends the CRC high byte first.
        p.push_back(static_cast<std::uint8_t>(c >> 8));
        p.push_back(static_cast<std::uint8_t>(c & 0xFF));
    } else {
        p.push_back(xmodemChecksum(payload));
    }
    return p;
}

// A peer that answers the n-th write with the n-th of `replies`, then nothing.
std::vector<std::uint8_t> scriptedSender(std::array<std::uint8_t, kXModemHeader> header,
                                         std::vector<std::vector<std::uint8_t>> replies) {
    // The replies do not depend on what was written, so a list has to allow for each write of the
    // receiver: in "peer-cancels", three empty replies let three writes go unanswered before
    // packet 1.
    std::size_t next = 0;
    return recordXModem(header, [&](std::span<const std::uint8_t>) {
        return next < replies.size() ? replies[next++] : std::vector<std::uint8_t>{};
    });
}

void xmodemSeeds() {
    const std::string target = "xmodem_receive";
    const std::vector<std::uint8_t> sample = SimInstrument::sampleRelayConditions();
    seed(target, "sim-crc-sample", simSender({0, 0}, sample, true));
    seed(target, "sim-checksum-sample-over-earlier", simSender({1, 0}, sample, false));
    std::vector<std::uint8_t> text;
    // Adds whole lines until there are enough, then the resize cuts the last one. 1025 is one more
    // than 1024, a multiple of both packet sizes, so the last packet carries a single byte of the
    // file.
    for (int i = 0; text.size() < 1025; ++i) {
        const std::string line = "R" + std::to_string(i % 4 + 1) + "  CH" +
                                 std::to_string(i % 16 + 1) + "  ABOVE  80.0 C  5 s\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    text.resize(1025);
    seed(target, "sim-crc-1025-short-waits", simSender({2, 0}, text, true));
    seed(target, "sim-empty-file", simSender({0, 0}, {}, true));
    seed(target, "sim-user-cancel", simSender({1, 4}, text, true));

    // 1K packets with CRC-16: a damaged packet asked again, a repeated packet, a 128-byte tail.
    std::mt19937 random(11);
    // Two full 1024-byte packets and 152 bytes over.
    std::vector<std::uint8_t> data(2200);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    // A view into `data`, not a copy. Nothing checks the bounds: `from` + `n` must not pass 2200,
    // which part(2048, 152) just reaches.
    const auto part = [&](std::size_t from, std::size_t n) {
        return std::span<const std::uint8_t>(data).subspan(from, n);
    };
    auto damaged = packet(2, part(1024, 1024), 1024, true);
    // Byte 500 lies in the data, after the three header bytes. The block number stays valid and
    // only the CRC shows the damage, as it does for any single flipped bit.
    damaged[500] ^= 0x40;
    // Block 2 comes damaged, then correct, then once more as a sender repeats it when the
    // acknowledgement is lost. The second EOT is there for a receiver that asks for the end again.
    seed(target, "long-packets-damaged-and-repeated",
         scriptedSender({1, 0}, {packet(1, part(0, 1024), 1024, true),
                                 damaged,
                                 packet(2, part(1024, 1024), 1024, true),
                                 packet(2, part(1024, 1024), 1024, true),
                                 packet(3, part(2048, 152), 1024, true),
                                 {kXmEot},
                                 {kXmEot}}));
    // Checksum packets, then the peer cancels.
    seed(target, "peer-cancels",
         scriptedSender({0, 0}, {{},
                                 {},
                                 {},
                                 packet(1, part(0, 128), 128, false),
                                 packet(2, part(128, 128), 128, false),
                                 {kXmCan, kXmCan}}));
    // A packet out of sequence after noise.
    seed(target, "noise-then-out-of-sequence",
         scriptedSender({0, 0}, {{'+', '+', 0x00, 0xFF},
                                 packet(1, part(0, 128), 128, true),
                                 packet(3, part(256, 128), 128, true)}));
}

}  // namespace

// What a port may send before anything was sent to it: an Instrument's stream left
// running (one and two digit channels, both units), a prompt, a foreign device's text.
void unaskedSeeds() {
    std::string stream;
    // Sixteen records, each channel 3.5 degrees above the one before, from 20.0 to 72.5.
    for (int ch = 0; ch < 16; ++ch) stream += SimInstrument::formatRecord(ch, 20.0 + ch * 3.5, 'C');
    seed("unasked_bytes", "stream-celsius", bytesOfText(std::string(1, '\x07') + stream));
    seed("unasked_bytes", "stream-fahrenheit",
         bytesOfText("\x03" + SimInstrument::formatRecord(11, -40.25, 'F') +
                     SimInstrument::formatRecord(0, 212.0, 'F')));
    seed("unasked_bytes", "prompt", bytesOfText("\x01\r\n>\r\n*"));
    // The first byte is a leading byte apart from the text, as in the seeds above. A hex escape
    // takes in every hex digit after it, so the text behind it in the same literal must not begin
    // with one.
    seed("unasked_bytes", "foreign-text",
         bytesOfText("\x10$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // Must come before the seed functions, which write below it. They run one after another
    // because they share one scratch folder; none uses what another has produced.
    g_out = argv[1];
    streamSeeds();
    blockSeeds();
    modbusSeeds();
    settingsSeeds();
    instrumentFileSeeds();
    portMapSeeds();
    plantConfigSeeds();
    alarmConfigSeeds();
    historyStoreSeeds();
    textLogSeeds();
    xmodemSeeds();
    scadaSeeds();
    unaskedSeeds();
    return 0;
}
