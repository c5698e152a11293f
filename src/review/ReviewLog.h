#pragma once
// A data log read back for review: its channels, the trend history its traces are drawn
// from, and an index of its data rows (the time of each and where its line lies), from
// which the exact values of any row are read again. Text logs and workbook logs (the
// latter through a text copy) are both held this way, so one log of ten continuation
// files costs the trend's bounded history plus 16 bytes per row, whatever its length.
//
// Built by TextLogReader on a worker thread, then handed whole to the user-interface
// thread, which alone uses it from then on. The files it reads are open read-only and
// never written.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "graph/TrendHistory.h"
#include "review/ReviewChannel.h"

namespace tvx {

// The exact content of one data row: its clock time and one value per channel of the
// log. A channel the row's run did not log has NaN; the markers keep their values.
struct ReviewRow {
    double wallSeconds = 0;
    std::vector<float> values;
};

// What a channel's value at a row is.
enum class ValueState { Reading, NoReading, Silent, NotLogged };
[[nodiscard]] ValueState valueState(float value);

// Min, max, mean and time of max of one channel's readings over a range of rows; markers
// are left out. count 0: no reading in the range.
struct ChannelSummary {
    std::size_t count = 0;
    float min = 0;
    float max = 0;
    double mean = 0;
    double maxWallSeconds = 0;
};

// A mark on the time axis (an alarm entering or leaving): its key, what it was, its colour.
struct ReviewMark {
    double key = 0;
    std::string text;
    std::uint32_t color = 0;
};

class ReviewLog {
  public:
    ReviewLog();
    virtual ~ReviewLog();
    ReviewLog(const ReviewLog&) = delete;
    ReviewLog& operator=(const ReviewLog&) = delete;

    [[nodiscard]] const std::vector<ReviewChannel>& channels() const { return m_channels; }
    [[nodiscard]] std::vector<ReviewChannel>& channels() { return m_channels; }
    [[nodiscard]] const TrendHistory& history() const { return m_history; }

    // The name shown for the log (its first file's) and every file read, in order.
    [[nodiscard]] const std::string& title() const { return m_title; }
    [[nodiscard]] std::vector<std::string> files() const;
    // What the user must know about the reading: where and why it stopped, an older
    // header, a run that logged other channels. One sentence each.
    [[nodiscard]] const std::vector<std::string>& notes() const { return m_notes; }
    // True when reading stopped before the end of the last file.
    [[nodiscard]] bool stoppedEarly() const { return m_stoppedEarly; }

    [[nodiscard]] std::size_t rowCount() const { return m_keys.size(); }
    // A row's key on the time axis (seconds, the history's keys), ascending.
    [[nodiscard]] double rowKey(std::size_t row) const { return m_keys[row]; }
    // The row nearest to `key` (rowCount() must not be 0).
    [[nodiscard]] std::size_t rowNear(double key) const;
    // The first row at or after `key`.
    [[nodiscard]] std::size_t rowAtOrAfter(double key) const;

    // The exact content of a row, read again from its file. False when the file no
    // longer holds it (changed since it was read).
    [[nodiscard]] virtual bool readRow(std::size_t row, ReviewRow& out) const;

    // Per channel, over rows [first, last).
    [[nodiscard]] virtual std::vector<ChannelSummary> summary(std::size_t first,
                                                              std::size_t last) const;

    // The keys the whole review covers ("Whole run"): the first and last row's by default.
    [[nodiscard]] virtual std::pair<double, double> extent() const;
    // The chart now shows keys [lower, upper] on `columns` pixels. A review that loads
    // what it shows (the station history: seconds for a short span, minutes for a long
    // one) may load other rows and traces; true when it did.
    virtual bool viewChanged(double lower, double upper, int columns) { return false; }
    // True while such a review loads on a thread of its own: the window asks again soon.
    [[nodiscard]] virtual bool loading() const { return false; }
    // What the notes line says about the rows loaded now (empty: nothing).
    [[nodiscard]] virtual std::string loadedText() const { return {}; }
    // The marks on the time axis, ascending.
    [[nodiscard]] virtual std::vector<ReviewMark> marks() const { return {}; }

    // Bytes held by the traces (the history) and by the row index and summaries.
    [[nodiscard]] std::size_t traceBytes() const { return m_history.bytesHeld(); }
    [[nodiscard]] std::size_t indexBytes() const;

    // Adds a note; `stopped`: the reading did not reach the end of what was asked.
    void addNote(std::string note, bool stopped) {
        m_notes.push_back(std::move(note));
        m_stoppedEarly = m_stoppedEarly || stopped;
    }
    // A folder of the log's own (a workbook's text copy), removed with the log.
    void removeWithLog(std::string folder) { m_tempFolder = std::move(folder); }

  protected:
    // For a review that loads its rows itself: the title, a name in files(), the rows' keys.
    void setTitle(std::string title) { m_title = std::move(title); }
    void addShownFile(std::string name) { m_files.push_back({std::string(), std::move(name), -1}); }
    [[nodiscard]] TrendHistory& loadedHistory() { return m_history; }
    [[nodiscard]] std::vector<double>& loadedKeys() { return m_keys; }

  private:
    friend class TextLogReader;

    struct File {
        std::string path;
        std::string shownName;  // the name messages use (a workbook's for its text copy)
        int fd = -1;
    };
    // A header block: from its first row on, column i of a data line holds channel
    // columns[i] of the log.
    struct Block {
        std::size_t firstRow = 0;
        std::vector<int> columns;
    };
    // Rows per block of the summaries.
    static constexpr std::size_t kStatRows = 256;

    [[nodiscard]] const Block& blockOf(std::size_t row) const;
    void addStats(std::size_t row, const std::vector<float>& values);

    std::vector<ReviewChannel> m_channels;
    TrendHistory m_history;
    std::string m_title;
    std::vector<File> m_files;
    std::vector<std::string> m_notes;
    bool m_stoppedEarly = false;
    std::string m_tempFolder;  // removed with the log (a workbook's text copy)

    std::vector<double> m_keys;
    std::vector<std::uint64_t> m_places;  // file << 48 | offset of the row's line
    std::vector<Block> m_blocks;
    // Per kStatRows rows and channel: the readings' min, max, sum, count and the row of the
    // max.
    std::vector<float> m_statMin;
    std::vector<float> m_statMax;
    std::vector<double> m_statSum;
    std::vector<std::uint32_t> m_statCount;
    std::vector<std::uint32_t> m_statMaxRow;
};

}  // namespace tvx
