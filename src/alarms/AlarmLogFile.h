#pragma once
// <DataFolder>/alarms.log: one line a person can read per alarm entering, leaving and
// acknowledged, appended across runs. The file is bounded: past kMaxBytes it becomes
// alarms.log.1 (replacing an older one) and a new alarms.log starts, so a channel that
// flaps for hours never fills the disk.
//
// Every line goes out whole: a write that fails half way is cut back to the line's start,
// so a full disk never leaves a torn line for the next one to join. The file is synced to
// the device within a second of each line (a thread of its own does it, at most once a
// second, so a flapping channel costs one sync a second and the user-interface thread never
// waits for the device).
//
// A line that cannot be written (a full disk, a folder without write permission) is
// reported once through `problem` until a line is written again, which is said too; a sync
// that fails (a device error) is said with the next line; a rotation that fails is said
// once, and the file then goes on growing. The alarms themselves go on. append() on the user-interface thread
// only.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tvx {

class AlarmLogFile {
  public:
    static constexpr std::int64_t kMaxBytes = 4 * 1024 * 1024;

    // `path` is asked for the file's path at each opening (the data folder is known once
    // the settings are loaded).
    AlarmLogFile(std::function<std::string()> path, std::function<void(const std::string&)> problem,
                 std::int64_t maxBytes = kMaxBytes);
    // Syncs what is not synced yet, then closes.
    ~AlarmLogFile();
    AlarmLogFile(const AlarmLogFile&) = delete;
    AlarmLogFile& operator=(const AlarmLogFile&) = delete;

    // Appends "<date time>  <text>\n" for an event at `timeMs`, whole or not at all; synced
    // within a second. False when it was not written.
    bool append(std::int64_t timeMs, const std::string& text);
    [[nodiscard]] bool failing() const { return m_failing; }

  private:
    bool open();
    void close();
    void fail(const std::string& path, int error);
    bool rotate();
    void runSyncer();

    std::function<std::string()> m_path;
    std::function<void(const std::string&)> m_problem;
    std::int64_t m_maxBytes;
    std::string m_openPath;
    std::int64_t m_size = 0;  // where the last whole line ends
    bool m_failing = false;
    bool m_rotationFailing = false;

    // Shared with the syncer thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_fd = -1;
    bool m_dirty = false;   // a line was written since the last sync
    bool m_stop = false;
    int m_syncError = 0;    // errno of a failed sync, told at the next append
    std::thread m_syncer;   // started with the first line
};

}  // namespace tvx
