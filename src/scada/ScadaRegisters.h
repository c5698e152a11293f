#pragma once
// The SCADA server's register map, the station's state it is read from, and the answers
// to the Modbus requests on it. Protocol addresses are 0-based; channels are the global
// channels 1..64 of the views and the data log.
//
//   input registers (function 04)
//     0..127    channel n's temperature at 2(n-1): IEEE-754 float32 in two registers,
//               high word first (word_order=little: low word first); NaN for no reading,
//               a silent channel or no such channel
//     200..263  channel n at 199+n: temperature x 10, rounded, signed 16 bits (saturated
//               at +-32767); -32768 for no reading, silent or no such channel
//     300..363  channel n at 299+n: 0 normal, 1 high alarm, 2 low alarm, 3 sensor fault,
//               4 no reading yet, 5 no such channel
//     400       heartbeat: +1 every second while the program runs (wraps at 65536)
//     401       operating mode (0 while starting, 1 no Instrument, 2 configuration,
//               3 acquisition)
//     402       Instrument count
//     403, 404  active alarms, unacknowledged alarms
//     405..406  time of the newest record, UNIX seconds, 32 bits in the word order
//   discrete inputs (function 02)
//     0..63 / 100..163 / 200..263 / 300..363 / 400..463: channel n (at base + n - 1) has
//     a high alarm / a low alarm / a sensor fault / a rate-of-rise alarm / an
//     unacknowledged alarm
//     500..503  acquiring, data log running, any alarm active, any fault active
//   coils (functions 05 and 15), writes only
//     0         1 acknowledges every alarm; 1..64: 1 acknowledges channel n's alarms
//     (refused with exception 01 unless allow_writes=true; writing 0 does nothing)
//
// Any other function gives exception 01, an address outside the map (or a request that
// spans one) 02, a count of 0 or above the protocol's maximum (125 registers, 2000 inputs,
// 1968 coils) or a request of the wrong length 03.

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "model/AlarmDesk.h"
#include "scada/ScadaConfig.h"

namespace tvx {

inline constexpr int kScadaChannels = 64;

// What the registers are read from. The acquisition side (readings, newest record) and the
// user-interface side (the channels that exist, the alarm center's alarms, the modes) each
// write their own fields.
struct ScadaImage {
    ScadaImage();

    // The 64 readings, slot-major, with the markers of Readings.h.
    std::array<float, kScadaChannels> readings{};
    std::int64_t newestRecordMs = 0;  // 0: no record yet
    // Global channel n (item n - 1): its slot-major index, -1 for no such channel.
    std::array<std::int8_t, kScadaChannels> slotIndex{};
    // The alarm center's alarms of each channel, slot-major.
    std::array<ChannelAlarms, kScadaChannels> alarms{};
    int mode = 0;
    int instruments = 0;
    int activeAlarms = 0;
    int unacknowledgedAlarms = 0;
    bool acquiring = false;
    bool dataLogRunning = false;
};

// One global channel as the map shows it.
struct ScadaChannel {
    float temperature;    // NaN for none
    std::int16_t tenths;  // -32768 for none
    std::uint16_t state;  // 0..5 as above
    bool high = false;
    bool low = false;
    bool fault = false;
    bool rise = false;
    bool unacknowledged = false;
};
[[nodiscard]] ScadaChannel scadaChannel(const ScadaImage& image, int globalChannel);

// The tables of the map.
enum class ScadaTable : std::uint8_t { InputRegister, DiscreteInput, Coil };

// One point of the map, as the CSV lists it.
struct ScadaPoint {
    int address;
    ScadaTable table;
    const char* type;  // "float32", "int16", "uint16", "uint32", "bool"
    int channel;       // 0: not a channel's
    std::string description;
};
// Every point of the map, in the order of the tables and addresses.
[[nodiscard]] std::vector<ScadaPoint> scadaPoints();
// The map as CSV: "address,table,type,channel,description" and one line per point.
[[nodiscard]] std::string scadaRegisterMapCsv();

// What a request may do besides answering.
struct ScadaRequestContext {
    WordOrder wordOrder = WordOrder::Big;
    bool allowWrites = false;
    std::uint16_t heartbeat = 0;
};

// An answer: the response PDU, and the acknowledgements a write asks for (0: all alarms,
// 1..64: that channel's).
struct ScadaAnswer {
    std::vector<std::uint8_t> pdu;
    std::vector<int> acknowledge;
};

// The answer to request PDU `pdu` (function code and data; not empty).
[[nodiscard]] ScadaAnswer answerScadaRequest(const ScadaImage& image,
                                             const ScadaRequestContext& context,
                                             std::span<const std::uint8_t> pdu);

// The image shared by the acquisition thread, the user-interface thread and the server's
// thread, each holding the lock only to copy. Thread-safe.
class ScadaImageStore {
  public:
    template <class Change>
    void change(Change&& change) {
        std::lock_guard lock(m_mutex);
        change(m_image);
    }
    [[nodiscard]] ScadaImage copy() const {
        std::lock_guard lock(m_mutex);
        return m_image;
    }

  private:
    mutable std::mutex m_mutex;
    ScadaImage m_image;
};

}  // namespace tvx
