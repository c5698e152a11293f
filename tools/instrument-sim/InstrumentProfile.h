#pragma once
// Everything that makes one simulated Instrument what it is: model, channels, identity,
// what its channels measure, how fast it streams, and the faults it shows.

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "instrument-sim/TemperatureSource.h"

namespace tvx {

inline constexpr int kSimMaxChannels = 16;

// Faults a simulated Instrument can be told to show. Channel indexes here are 0-based
// (the text form of InstrumentProfile counts channels from 1, as the program labels them).
struct SimFaults {
    bool noFirstEcho = false;             // the first configuration read gets no answer at all
    std::bitset<kSimMaxChannels> silent;  // channels that are never streamed
    std::bitset<kSimMaxChannels> dead;    // channels whose block read never answers
    double garbageRate = 0.0;             // chance per streamed record of a garbage burst before it
    // Streaming time after which the line is cut (the pseudo-terminal is closed).
    std::optional<std::chrono::milliseconds> unplugAfter;
    // Time after a cut at which the line comes back (a new pseudo-terminal behind the same
    // device link); the cut then repeats after each further unplugAfter of streaming.
    // Empty: the line stays cut.
    std::optional<std::chrono::milliseconds> plugBackAfter;
    // Setting commands are answered without their acknowledgement byte and change nothing.
    bool refuseSettings = false;
    // The Modbus read "mb:x" is answered with fewer bytes than the 50 the program skips.
    bool shortModbusReply = false;
    // A free console line is answered with text that never ends (until the next command),
    // at this many bytes per second; 0 is off.
    double endlessRate = 0.0;
    // The line is cut once this many packets of a file transfer have moved.
    std::optional<int> cutTransferAfter;
};

// The Modbus configuration an Instrument keeps: what "mb:x" reports and "mb:0,b,s,a" sets.
struct SimModbus {
    char mode = '0';
    char baudCode = '0';  // '0' 9600, '1' 19200, '2'..'4' faster (types 17 and 25 only)
    char stopCode = '0';  // '0'..'2'
    int address = 1;      // 1..247
};

// Which model types answer the local channel info read ('^' 'z' ch).
enum class LocalInfoMode {
    ByType,  // types 6, 7, 10 and 13, as real Instruments do
    All,     // every type
    None,    // no type
};

struct InstrumentProfile {
    int typeCode = 17;
    int channelCount = 8;
    std::string serialNumber;            // up to 15 characters; empty gives "No SN"
    std::string calibDate = "24/01/15";  // YY/MM/DD
    bool fahrenheit = false;             // the Unit byte of the configuration block
    std::array<TemperatureSource, kSimMaxChannels> temperatures = defaultTemperatures();
    std::chrono::milliseconds sweepPeriod{1000};  // time to stream one record of every channel
    // The speed of the line on a pseudo-terminal, in bits per second (10 bits a byte) each
    // way; 0 carries the bytes as fast as they come.
    int baud = 0;
    LocalInfoMode localInfo = LocalInfoMode::ByType;
    SimModbus modbus;
    SimFaults faults;
    std::uint32_t seed = 0;  // randomness of the garbage fault; 0 derives it from the serial number

    // Parses the text form, comma-separated key=value items, all optional:
    //   type=1..26  channels=1..16  serial=TEXT  calib=YY/MM/DD  unit=C|F
    //   temp=DEGC  tempK=DEGC  wave=BASE:AMPLITUDE:PERIOD_S  waveK=...  (K = channel 1..16)
    //   square=LOW:HIGH:PERIOD_S  squareK=...
    //   period=SECONDS  local-info=type|all|none  seed=N  mb=BAUD:STOP:ADDRESS  baud=BITS_PER_S
    //   fault=no-first-echo | silent:K | garbage[:RATE] | dead-channel:K
    //         | unplug:SECONDS[:BACK_AFTER_SECONDS] | refuse | short-mb | endless[:BYTES_PER_S]
    //         | transfer-cut:PACKETS
    // mb takes any characters for the codes and any number for the address, so that an
    // Instrument can report values out of range.
    // temp, wave and square set every channel; tempK, waveK and squareK set channel K and
    // win over them.
    // Returns the profile, or nullopt with a one-line reason in `error`. Pure; any thread.
    [[nodiscard]] static std::optional<InstrumentProfile> parse(std::string_view text,
                                                                std::string& error);

    // The temperatures used when none are given: slow, distinct waves around room
    // temperature, one per channel.
    [[nodiscard]] static std::array<TemperatureSource, kSimMaxChannels> defaultTemperatures();

    // One-line human description ("type 17, 8 channels, serial DEMO-0001, ...").
    [[nodiscard]] std::string describe() const;
};

}  // namespace tvx
