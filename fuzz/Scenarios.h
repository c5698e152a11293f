#pragma once
// The exchanges the fuzz targets drive, shared with the seed builder so that a seed
// recorded from simulated Instruments lines up with what the target does.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "FuzzSupport.h"
#include "instrument-sim/SimInstrument.h"
#include "transfer/XModem.h"

namespace tvx::fuzz {

// --- Temperature stream ---
// Input: a 13-byte header, then chunks. Header byte 0: Instruments - 1 (low 2 bits); then
// per Instrument 3 bytes: type code (1 + b % 26), channels (1 + b % 16), flags (bit 0:
// Fahrenheit). Each chunk: [control][length][length bytes]: the bytes arrive on the port
// of Instrument (control & 3) % count; then (control >> 2) & 7 acquisition ticks pass;
// control bit 7 unplugs that Instrument's port instead (every later operation fails), bit 6
// plugs it back in (the program reopens it by itself).
inline constexpr std::size_t kStreamHeader = 13;

// The simulated Instruments of a header, each answering on its own COM port (COM1..);
// they answer the scan and the start and stop commands, never stream by themselves.
std::vector<std::shared_ptr<SimInstrument>> addStreamInstruments(
    Harness& h, std::span<const std::uint8_t, kStreamHeader> header);
// Scans, enters Acquisition and starts a text log run in the scratch folder at one
// record every 0.2 s. Returns the number of Instruments found.
int startStream(Harness& h);
// Ends the log run and leaves Acquisition.
void endStream(Harness& h);

// --- Block transfer replies ---
// Input: [ports - 1 (low 2 bits)][debug selector], then a reply script (FuzzSupport.h)
// that answers every write: the scan's configuration, channel and local channel info
// reads, then on the first Instrument found a debug request, a configuration block
// write, a channel block write, and the start and stop of acquisition with two ticks.
inline constexpr std::size_t kBlockHeader = 2;
void runBlockExchanges(Harness& h, std::uint8_t selector);

// --- Modbus and console replies ---
// Input: [type code (1 + b % 26)], then a reply script (FuzzSupport.h) whose replies answer
// the writes that end a command (those holding a CR), in order: the Modbus dialog's read
// ("mb:x" and CR, a second CR from type 17 on), its write of what the dialog then holds, and
// a console line and its answer (read to its end or 9600 bytes).
inline constexpr std::size_t kModbusHeader = 1;
// Answers each write holding a CR on `port` with the next reply of `script`; other writes
// get nothing.
void answerCommandsFrom(ScriptedPort& port, ReplyScript* script);
// One Instrument of type `typeCode` in slot 0 on COM1, as a scan leaves it (COM1 must have
// been added), then the exchanges above.
void runModbusAndConsole(Harness& h, int typeCode);

// --- XMODEM receiver ---
// Input: [flags][cancel after], then a reply script (FuzzSupport.h) whose replies answer the
// receiver's writes ('C', NAK, ACK, CAN) in order. Flags bit 0: an earlier
// relayconditions.txt is in the folder; bit 1: short waits (start delay 1 s, 4 start
// requests, 0.5 s between bytes) instead of the standard ones. Cancel after: the user
// cancels once the receiver has written that many times (0: never).
inline constexpr std::size_t kXModemHeader = 2;
// Receives into relayconditions.txt of the scratch folder on a scripted port whose writes
// `answer` answers, then checks what must hold whatever the peer sent (a known result, the
// earlier file untouched and nothing left behind by a failure, CAN sent where the peer must
// hear of a failure, the transfer ended within its waits) and aborts when it does not.
// Returns the result.
XModemResult runXModemReceive(std::span<const std::uint8_t, kXModemHeader> header,
                              const ScriptedPort::Responder& answer);

}  // namespace tvx::fuzz
