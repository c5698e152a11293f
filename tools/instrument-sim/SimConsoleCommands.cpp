// What a simulated Instrument answers on its console: the Modbus configuration commands and
// the free command lines a user types.
//
// "mb:x" reports the stored Modbus configuration: a header of 56 bytes (the program skips the
// first 50), then "Setting is mb:<mode>,<baud>,<stop>,<address>" and CR LF. With the short-mb
// fault the whole answer is 25 bytes. "mb:<mode>,<baud>,<stop>,<address>" stores the values
// when they are valid for the model (baud-rate codes '0'..'4' for types 17 and 25, '0' and
// '1' for the others; stop-bit codes '0'..'2'; addresses 1..247) and answers
// "Modbus settings stored"; anything else, or the refuse fault, gets an answer without the
// word "Modbus" and changes nothing.
//
// Any other line that no command claims is a free console line: "help" (or "?") lists the
// commands over several lines with a 0 byte after the first, "ver" and "sn" give the
// firmware and the serial number, and anything else is reported as unknown. Every answer
// line ends in CR LF and the answer ends with the prompt '>'. With the endless fault a free
// line starts an answer that streams text lines until the next command.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "instrument-sim/SimInstrument.h"

namespace tvx {
namespace {

constexpr std::size_t kModbusHeaderSize = 56;
constexpr int kFiveRateTypes[] = {17, 25};

std::string_view text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool takesFiveRates(int typeCode) {
    for (int t : kFiveRateTypes)
        if (t == typeCode) return true;
    return false;
}

std::string modbusText(const SimModbus& mb) {
    char line[64];
    std::snprintf(line, sizeof line, "Setting is mb:%c,%c,%c,%d\r\n", mb.mode, mb.baudCode,
                  mb.stopCode, mb.address);
    return line;
}

// "<mode>,<baud>,<stop>,<address>" with single-character codes and a decimal address.
bool parseModbus(std::string_view args, SimModbus& out) {
    if (args.size() < 7 || args[1] != ',' || args[3] != ',' || args[5] != ',') return false;
    const std::string_view digits = args.substr(6);
    if (digits.empty() || digits.size() > 3) return false;
    int address = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        address = address * 10 + (c - '0');
    }
    out = SimModbus{args[0], args[2], args[4], address};
    return true;
}

}  // namespace

void SimInstrument::registerConsoleCommands() {
    addCommand("mb:", 0, [this](auto args) { modbusCommand(args); });
    setFallbackHandler([this](auto line) { answerConsoleLine(line); });
}

void SimInstrument::modbusCommand(std::span<const std::uint8_t> args) {
    const std::string_view a = text(args);
    if (a == "x") {
        if (m_faults.shortModbusReply) {
            reply("\r\n" + modbusText(m_modbus));
            return;
        }
        std::string header = "\r\nModbus RTU port ";
        header.append(kModbusHeaderSize - 2 - header.size(), '-');
        header += "\r\n";
        reply(header);
        reply(modbusText(m_modbus));
        return;
    }
    SimModbus wanted;
    const int type = m_memory.typeCode();
    const bool valid = parseModbus(a, wanted) && wanted.baudCode >= '0' &&
                       wanted.baudCode <= (takesFiveRates(type) ? '4' : '1') &&
                       wanted.stopCode >= '0' && wanted.stopCode <= '2' && wanted.address >= 1 &&
                       wanted.address <= 247;
    if (!valid || m_faults.refuseSettings) {
        reply("\r\nInvalid setting, nothing changed\r\n>");
        return;
    }
    m_modbus = wanted;
    reply("\r\nModbus settings stored\r\n>");
}

void SimInstrument::answerConsoleLine(std::span<const std::uint8_t> line) {
    const std::string_view l = text(line);
    if (m_faults.endlessRate > 0.0) {
        m_endless = true;
        m_endlessOwed = 0.0;
        reply("\r\n");
        return;
    }
    if (l == "help" || l == "?") {
        reply("\r\nCommands:\r\n");
        reply(std::uint8_t{0});
        reply(
            "  ta+ / ta-      start / stop the temperature stream\r\n"
            "  uc / uf        unit Celsius / Fahrenheit\r\n"
            "  mb:x           show the Modbus settings\r\n"
            "  ver            firmware version\r\n"
            "  sn             serial number\r\n>");
        return;
    }
    if (l == "ver") {
        reply("\r\nType " + std::to_string(m_memory.typeCode()) + ", " +
              std::to_string(m_memory.channelCount()) + " channels, firmware 3.07\r\n>");
        return;
    }
    if (l == "sn") {
        const auto* field = m_memory.config().data() + InstrumentMemory::kSerialNumber;
        std::string serial(reinterpret_cast<const char*>(field), InstrumentMemory::kTextSize);
        serial.resize(serial.find('\0') == std::string::npos ? serial.size() : serial.find('\0'));
        reply("\r\nSerial number " + serial + "\r\n>");
        return;
    }
    reply("\r\nUnknown command: ");
    reply(line);
    reply("\r\n>");
}

void SimInstrument::streamEndlessAnswer(Duration elapsed) {
    // Whole lines only: a line goes out once the time for all of its bytes has passed.
    m_endlessOwed += m_faults.endlessRate * std::chrono::duration<double>(elapsed).count();
    while (true) {
        char line[48];
        const int n = std::snprintf(line, sizeof line, "Line %06u of an endless answer\r\n",
                                    static_cast<unsigned>(m_endlessLine % 1000000));
        if (m_endlessOwed < n) break;
        reply(std::string_view(line, static_cast<std::size_t>(n)));
        m_endlessOwed -= n;
        ++m_endlessLine;
    }
}

}  // namespace tvx
