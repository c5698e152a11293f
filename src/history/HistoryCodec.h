#pragma once
// How the station history packs its rows (the store's blobs). Temperatures are kept in
// hundredths of a degree, as the Instruments give them; the markers "no reading yet" and
// "channel silent" are states of their own, never numbers.
//
// A second row: one flag byte (bit 0: a key row), then one varint per column of its layout.
// Code 0 is "no reading", 1 is "silent", any other code c is a number n = unzigzag(c - 2):
// in a key row, or for a column whose previous row held a state, n is the value itself;
// otherwise it is the change from the previous second. A key row starts every minute, every
// run, every change of layout and every gap, so any second is read from at most the 59 rows
// before it.
//
// A minute row: per column a varint count of the readings; when not 0, the minimum, the
// maximum's excess over it, the mean's excess over it (hundredths, zigzag) and the second
// of the maximum within the minute.
//
// Decoding never reads past its blob and refuses one that does not end where it should.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

// A decoded column of a second: a value, or a state.
enum class HistoryState : std::uint8_t { Reading, NoReading, Silent };

struct SecondValue {
    HistoryState state = HistoryState::NoReading;
    float value = 0;
};

// What one minute of one column held.
struct MinuteValue {
    std::uint32_t count = 0;  // readings; 0: none (the others are meaningless)
    float min = 0;
    float max = 0;
    float mean = 0;
    int maxSecond = 0;  // 0..59 within the minute
};

// The state of a reading as the feed gives it (the marker temperatures).
[[nodiscard]] HistoryState historyStateOf(float value);

// Turns consecutive seconds into rows. One encoder per writer.
class SecondEncoder {
  public:
    // The next row is a key row (a new layout, a failed write, a new run).
    void restart() { m_previous.clear(); }
    // Encodes `values` for second `t`; a key row when `t` does not follow the last one,
    // starts a minute, or the column count changed.
    [[nodiscard]] std::string encode(std::int64_t t, std::span<const float> values);

  private:
    std::vector<std::int64_t> m_previous;  // hundredths; kState for a state
    std::int64_t m_lastT = 0;
};

// Reads consecutive rows back. Rows must be given in ascending time; a row that is not a
// key row and does not follow the previous one is refused (false) until a key row comes.
class SecondDecoder {
  public:
    [[nodiscard]] bool decode(std::int64_t t, std::string_view blob, std::size_t columns,
                              std::vector<SecondValue>& out);

  private:
    std::vector<std::int64_t> m_previous;
    std::int64_t m_lastT = 0;
    bool m_inChain = false;
};

// One minute of several columns, gathered second by second.
class MinuteAccumulator {
  public:
    void reset(std::size_t columns);
    void add(int secondInMinute, std::span<const float> values);
    // Takes in what a row of the same minute and columns already holds (written before a
    // restart): its counts, extremes and means count with the seconds added.
    void merge(const std::vector<MinuteValue>& stored);
    [[nodiscard]] bool empty() const { return m_seconds == 0; }
    [[nodiscard]] std::string encode() const;

  private:
    struct Column {
        std::uint32_t count = 0;
        std::int64_t min = 0;
        std::int64_t max = 0;
        std::int64_t sum = 0;
        int maxSecond = 0;
    };
    std::vector<Column> m_columns;
    int m_seconds = 0;
};

[[nodiscard]] bool decodeMinute(std::string_view blob, std::size_t columns,
                                std::vector<MinuteValue>& out);

// A layout's column list as the store keeps it ("12,13,14") and back; nullopt for a text
// that is not such a list.
[[nodiscard]] std::string layoutText(std::span<const std::int64_t> ids);
[[nodiscard]] std::optional<std::vector<std::int64_t>> parseLayoutText(std::string_view text);

}  // namespace tvx
