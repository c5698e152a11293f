/*
 * Appends alarm lines to a size-limited text file and leaves the periodic device sync to a second
 * thread. append() opens the file when needed, rotates it once full, writes the line under the
 * mutex, then sets m_dirty and wakes runSyncer(). The mutex guards the descriptor and the flags
 * that both threads use, while the path and the failure flags stay with the appending thread. A
 * sync error travels back through m_syncError, for the next append() to report.
 */
#include "alarms/AlarmLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "alarms/AlarmEvent.h"
#include "platform/SafeFile.h"

namespace tvx {

namespace {

constexpr std::chrono::seconds kSyncPeriod{1};

}  // namespace

AlarmLogFile::AlarmLogFile(std::function<std::string()> path,
                           std::function<void(const std::string&)> problem, std::int64_t maxBytes)
    : m_path(std::move(path)), m_problem(std::move(problem)), m_maxBytes(maxBytes) {}

AlarmLogFile::~AlarmLogFile() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // runSyncer() returns on m_stop without a last sync, so close() does that one, after the join.
    if (m_syncer.joinable()) m_syncer.join();
    close();
}

void AlarmLogFile::close() {
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        if (m_dirty) (void)::fdatasync(m_fd);
        ::close(m_fd);
    }
    m_fd = -1;
    m_dirty = false;
}

// Closing sets m_fd to -1, so the next append() tries to open the file afresh. m_failing stays set
// until a line has been written, not merely until the file opens.
void AlarmLogFile::fail(const std::string& path, int error) {
    close();
    if (m_failing) return;
    m_failing = true;
    if (m_problem)
        m_problem("Alarm log " + path + " cannot be written (" + fileErrorText(error) +
                  "); alarms are still listed and notified");
}

bool AlarmLogFile::open() {
    const std::string path = m_path();
    {
        std::lock_guard lock(m_mutex);
        // The path is asked for and compared on each append, so a changed one moves the log with
        // the next line.
        if (m_fd >= 0 && path == m_openPath) return true;
    }
    close();
    m_openPath = path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // Saved first, because ::close may overwrite errno.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        fail(path, error);
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_fd = fd;
    // Content from earlier runs counts towards the limit, and a failed write is cut back to this
    // offset.
    m_size = st.st_size;
    return true;
}

bool AlarmLogFile::rotate() {
    close();
    const std::string older = m_openPath + ".1";
    // If the rename fails, open() gets the same full file back, so the next append tries again
    // while m_rotationFailing holds back a second report.
    if (std::rename(m_openPath.c_str(), older.c_str()) != 0) {
        if (!m_rotationFailing && m_problem) {
            m_problem("Alarm log " + m_openPath + " could not be renamed to " + older + " (" +
                      fileErrorText(errno) + "); it goes on growing");
        }
        m_rotationFailing = true;
    } else {
        m_rotationFailing = false;
    }
    return open();
}

bool AlarmLogFile::append(std::int64_t timeMs, const std::string& text) {
    if (!open()) return false;
    int syncError = 0;
    {
        std::lock_guard lock(m_mutex);
        std::swap(syncError, m_syncError);
    }
    if (syncError != 0 && m_problem) {
        m_problem("Alarm log " + m_openPath + " could not be synced to the device (" +
                  fileErrorText(syncError) + "); its lines of the last second may be lost");
    }
    // The size is checked before the line is added, so one line may cross the limit: with
    // m_maxBytes 1000 and m_size 990, a 40-byte line makes the file 1030 bytes, and the append
    // after it rotates.
    if (m_size >= m_maxBytes && !rotate()) return false;
    const std::string line = alarmDateTime(timeMs) + "  " + text + "\n";
    std::unique_lock lock(m_mutex);
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int error = n == 0 ? EIO : errno;
        // Nothing of the line stays: the next line starts where this one should have.
        if (done > 0) (void)::ftruncate(m_fd, m_size);
        // fail() calls close(), which locks this same non-recursive mutex.
        lock.unlock();
        fail(m_openPath, error);
        return false;
    }
    m_size += static_cast<std::int64_t>(line.size());
    m_dirty = true;
    if (!m_syncer.joinable()) m_syncer = std::thread([this] { runSyncer(); });
    lock.unlock();
    m_wake.notify_all();
    if (m_failing) {
        m_failing = false;
        if (m_problem) m_problem("Alarm log " + m_openPath + " is written again");
    }
    return true;
}

void AlarmLogFile::runSyncer() {
    // Starting one period in the past lets the first line be synced without a wait.
    auto lastSync = std::chrono::steady_clock::now() - kSyncPeriod;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_dirty; });
        if (m_stop) return;
        // At most once a second: the lines of a burst share one sync.
        if (m_wake.wait_until(lock, lastSync + kSyncPeriod, [this] { return m_stop; })) return;
        // During the wait above, close() may have synced the file and cleared the flag.
        if (!m_dirty || m_fd < 0) continue;
        // Cleared before the lock is released, so a line written during the sync sets it again and
        // gets another sync.
        m_dirty = false;
        // A copy of the descriptor, so that the sync waits for the device without the lock:
        // a line written meanwhile never waits for it.
        const int fd = ::dup(m_fd);
        lock.unlock();
        int error = 0;
        if (fd < 0 || ::fdatasync(fd) != 0) error = errno;
        if (fd >= 0) ::close(fd);
        lastSync = std::chrono::steady_clock::now();
        lock.lock();
        if (error != 0 && m_syncError == 0) m_syncError = error;
    }
}

}  // namespace tvx
