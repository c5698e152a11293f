#pragma once
// <DataFolder>/alarms.log: one line a person can read per alarm entering, leaving and
// acknowledged, appended across runs. The file is bounded: past kMaxBytes it becomes
// alarms.log.1 (replacing an older one) and a new alarms.log starts, so a channel that
// flaps for hours never fills the disk.
//
// A line that cannot be written (a full disk, a folder without write permission) is
// reported once through `problem` until a line is written again, which `recovered` says;
// the alarms themselves go on. User-interface thread only.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace tvx {

class AlarmLogFile {
  public:
    static constexpr std::int64_t kMaxBytes = 4 * 1024 * 1024;

    // `path` is asked for the file's path at each opening (the data folder is known once
    // the settings are loaded).
    AlarmLogFile(std::function<std::string()> path, std::function<void(const std::string&)> problem,
                 std::int64_t maxBytes = kMaxBytes);
    ~AlarmLogFile();
    AlarmLogFile(const AlarmLogFile&) = delete;
    AlarmLogFile& operator=(const AlarmLogFile&) = delete;

    // Appends "<date time>  <text>\n" for an event at `timeMs`; flushed at once. False when
    // it was not written.
    bool append(std::int64_t timeMs, const std::string& text);
    [[nodiscard]] bool failing() const { return m_failing; }

  private:
    bool open();
    void close();
    void fail(const std::string& path, int error);

    std::function<std::string()> m_path;
    std::function<void(const std::string&)> m_problem;
    std::int64_t m_maxBytes;
    std::FILE* m_file = nullptr;
    std::string m_openPath;
    std::int64_t m_size = 0;
    bool m_failing = false;
};

}  // namespace tvx
