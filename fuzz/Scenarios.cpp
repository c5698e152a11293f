/*
 * Plays fixed sequences of application calls against simulated or scripted peers. The stream
 * scenario is split in three, called in order: addStreamInstruments puts simulators on COM ports,
 * startStream scans for them and begins a log run, endStream stops it. The block scenario and the
 * Modbus and console one work on a Harness whose ports the caller has already added and given a
 * responder, whereas runXModemReceive builds its own clock and port. A broken expectation ends the
 * process through a trap or an abort, which is how a fuzzer notices it.
 */
#include "Scenarios.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "instrument-sim/InstrumentProfile.h"
#include "model/Settings.h"
#include "serialcmd/BlockTransfer.h"
#include "transfer/XModem.h"

namespace tvx::fuzz {

std::vector<std::shared_ptr<SimInstrument>> addStreamInstruments(
    Harness& h, std::span<const std::uint8_t, kStreamHeader> header) {
    std::vector<std::shared_ptr<SimInstrument>> sims;
    // Two bits give 1 to 4 Instruments; the fourth reads bytes 10 to 12, the last of the 13-byte
    // header.
    const int count = 1 + (header[0] & 3);
    for (int i = 0; i < count; ++i) {
        InstrumentProfile profile;
        // The remainder brings any byte into 1 to 26: 25 gives 26, and 26 wraps round to 1.
        profile.typeCode = 1 + header[static_cast<std::size_t>(1 + 3 * i)] % 26;
        profile.channelCount = 1 + header[static_cast<std::size_t>(2 + 3 * i)] % 16;
        profile.fahrenheit = (header[static_cast<std::size_t>(3 + 3 * i)] & 1) != 0;
        profile.serialNumber = "FZ-" + std::to_string(i + 1);
        auto sim = std::make_shared<SimInstrument>(profile);
        h.addPort(i + 1)->setResponder(
            [sim](std::span<const std::uint8_t> written, ScriptedPort& port) {
                sim->consume(written);
                port.feed(sim->takeOutput());
            });
        sims.push_back(std::move(sim));
    }
    return sims;
}

int startStream(Harness& h) {
    const int found = h.app.ScanComPorts();
    if (found == 0) return 0;
    h.app.station().settings.setLogTargetPath(scratchFolder() + "stream.tem");
    h.app.SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView);
    h.dataLog.set_acqui_speed(0.2);
    h.dataLog.StartLogging(false);
    return found;
}

void endStream(Harness& h) {
    // Passing true ends the run that startStream began with false; the three ticks then give the
    // core 0.3 s of virtual time before the mode changes.
    h.dataLog.StartLogging(true);
    for (int i = 0; i < 3; ++i) h.tick();
    h.app.SetOperatingMode(OperatingMode::Configuration, 0);
}

void runBlockExchanges(Harness& h, std::uint8_t selector) {
    if (h.app.ScanComPorts() == 0) return;
    InstrumentRecords& r = h.app.station().records;
    ComPort* port = h.app.comPorts().port(r.table.ComPort[0]);
    // The results are dropped because a damaged reply may make any of these calls fail. The
    // exchanges themselves are what is exercised, and the next one runs whatever the last
    // returned.
    if (port != nullptr) {
        (void)RequestDebugInfo(*port, h.clock, selector, r.debug, r.Spectre);
        (void)WriteConfInfo(*port, h.clock, bytesOf(r.eeprom[0]));
        (void)WriteCHInfo(*port, h.clock, 0, bytesOf(r.channels[0][0]));
    }
    h.app.SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView);
    h.tick();
    h.tick();
    h.app.SetOperatingMode(OperatingMode::Configuration, 0);
}

void answerCommandsFrom(ScriptedPort& port, ReplyScript* script) {
    if (script == nullptr) {
        port.setResponder(nullptr);
        return;
    }
    port.setResponder([script](std::span<const std::uint8_t> written, ScriptedPort& p) {
        // A write without a CR returns before next() is called, so it uses up no reply. This keeps
        // the replies lined up with whole commands, unlike Harness::answerFrom, which takes one
        // for each write.
        if (std::find(written.begin(), written.end(), kCR) == written.end()) return;
        Reply reply;
        if (!script->next(reply) || reply.bytes.empty()) return;
        p.feedAfter(seconds(0.01 * reply.delaySteps), reply.bytes);
    });
}

void runModbusAndConsole(Harness& h, int typeCode) {
    Application& app = h.app;
    if (app.OpenInstrumentPort(1) != 0) return;
    InstrumentRecords& r = app.station().records;
    // Slot 0 is filled in by hand instead of by a scan, so no replies of the script are spent on
    // scan traffic.
    ResetDeviceRecords(r, 0);
    ResetDevFile(r, 0);
    r.eeprom[0].TypeCode = static_cast<std::int8_t>(typeCode);
    r.eeprom[0].ChannelCount = 1;
    setFixedText(r.eeprom[0].SerialNumber, sizeof r.eeprom[0].SerialNumber, "FZ-MB");
    r.table.ComPort[0] = 1;
    r.table.InstrumentCount = 1;
    r.table.SelectedInstrument = 0;
    app.SetOperatingMode(OperatingMode::Configuration, 0);

    app.modbus().MB_Config();
    const ModbusDialogState shown = app.modbus().state();
    // A read that succeeded shows only what the Instrument may hold.
    if (shown.settingsEnabled &&
        (shown.baudOption < 0 || shown.baudOption > 4 || shown.stopOption < 0 ||
         shown.stopOption > 2 || shown.address < 1 || shown.address > 247)) {
        __builtin_trap();
    }
    app.modbus().Close_MB(true, shown.baudOption, shown.stopOption, shown.address);

    SerialConsole& console = h.console;
    console.Open_console();
    for (char c : std::string_view("sn")) console.textinput(c);
    console.textinput(kConsoleEnterKey);
    // The exchange has to be over before the check below, which treats a console that is still
    // busy as a failure.
    console.waitForExchange();
    if (console.busy() || console.takeText().size() > 1 + kConsoleAnswerMax) __builtin_trap();
    console.CloseConsole();
}

XModemResult runXModemReceive(std::span<const std::uint8_t, kXModemHeader> header,
                              const ScriptedPort::Responder& answer) {
    namespace fs = std::filesystem;
    const fs::path folder = scratchFolder();
    const fs::path target = folder / "relayconditions.txt";
    const std::string earlier = "the earlier file\r\n";
    const bool hadEarlier = (header[0] & 1) != 0;
    if (hadEarlier) {
        writeFile(target.string(),
                  std::span<const std::uint8_t>(
                      reinterpret_cast<const std::uint8_t*>(earlier.data()), earlier.size()));
    }
    XModemSettings settings;
    if ((header[0] & 2) != 0 && XModemConfig(settings, 1.0, 4, 0.5, 0) != XModemResult::Ok) std::abort();

    VirtualClock clock;
    ScriptedPort port(clock);
    XModemProgress progress;
    int writes = 0;
    port.setResponder([&](std::span<const std::uint8_t> written, ScriptedPort& p) {
        ++writes;
        // With header[1] = 3 the first two writes are just answered, and the third sets the cancel
        // flag before its own answer is fed. The flag then stays set.
        if (header[1] != 0 && writes >= header[1]) progress.cancelRequested = true;
        if (answer) answer(written, p);
    });
    const auto start = clock.now();
    const XModemResult result =
        XModem(port, clock, settings, &progress).XModemReceive(target.string());
    const auto elapsed = clock.now() - start;
    // The responder refers to progress and writes, locals that are destroyed before port because
    // they were declared after it, so it is detached as soon as the transfer is over.
    port.setResponder(nullptr);

    // A known result.
    if (result > XModemResult::Ok || result < XModemResult::BadSettings) std::abort();
    // Every wait is bounded: the start requests, then for each answer of ours at most the
    // wait for a packet, its bytes, a late reply and the purge of the line before a NAK.
    const auto bound = settings.startCount * settings.startDelay + writes * seconds(30.0);
    // With the short waits, 4 start requests of 1 s and 5 writes allow 4 + 150 = 154 s of virtual
    // time.
    if (elapsed > bound) std::abort();

    std::vector<std::string> names;
    std::error_code ec;
    // The checks below compare the whole folder listing, so the scratch folder must be empty when
    // this function is called.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    const auto readTarget = [&] {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::vector<std::uint8_t> written = port.written();
    if (result == XModemResult::Ok) {
        // The whole file and nothing else; at most what was acknowledged, ending with an ACK.
        if (names != std::vector<std::string>{"relayconditions.txt"}) std::abort();
        const auto size = static_cast<std::int64_t>(fs::file_size(target, ec));
        // Packets of 128 and of 1024 bytes both keep the count a multiple of 128. A 130-byte file
        // sent in two 128-byte packets counts 256, and the file on disk may be shorter because the
        // rest is padding.
        if (ec || size > progress.bytes.load() || progress.bytes.load() % 128 != 0) std::abort();
        if (written.empty() || written.back() != kXmAck) std::abort();
    } else {
        // The earlier file as it was, and no partial file beside it.
        if (hadEarlier) {
            if (names != std::vector<std::string>{"relayconditions.txt"}) std::abort();
            if (readTarget() != earlier) std::abort();
        } else if (!names.empty()) {
            std::abort();
        }
        // The peer is told with CAN CAN, unless it cancelled itself.
        if (result != XModemResult::CancelledByPeer && result != XModemResult::PortError &&
            result != XModemResult::FileError) {
            if (written.size() < 2 || written.back() != kXmCan ||
                written[written.size() - 2] != kXmCan) {
                std::abort();
            }
        }
    }
    return result;
}

}  // namespace tvx::fuzz
