/*
 * Each append makes sure a file is open, moves a full one aside, writes one line and flushes it.
 * The handle, its path and the byte count stay between calls, so the path is asked for each time
 * but the file is reopened only when the path changed or a failure closed it. Failures go through
 * fail(), which closes the handle, so the next append tries a fresh one.
 */
#include "alarms/AlarmLogFile.h"

#include <cerrno>
#include <cstring>

#include "alarms/AlarmEvent.h"

namespace tvx {

AlarmLogFile::AlarmLogFile(std::function<std::string()> path,
                           std::function<void(const std::string&)> problem, std::int64_t maxBytes)
    : m_path(std::move(path)), m_problem(std::move(problem)), m_maxBytes(maxBytes) {}

AlarmLogFile::~AlarmLogFile() {
    close();
}

void AlarmLogFile::close() {
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
}

void AlarmLogFile::fail(const std::string& path, int error) {
    close();
    if (m_failing) return;
    m_failing = true;
    if (m_problem)
        m_problem("Alarm log " + path + " cannot be written (" + std::strerror(error) +
                  "); alarms are still listed and notified");
}

bool AlarmLogFile::open() {
    const std::string path = m_path();
    if (m_file != nullptr && path == m_openPath) return true;
    close();
    m_openPath = path;
    m_file = std::fopen(path.c_str(), "a");
    if (m_file == nullptr) {
        fail(path, errno);
        return false;
    }
    // Where an append stream starts is left to the C library; only after this seek does ftell
    // count what earlier runs wrote.
    std::fseek(m_file, 0, SEEK_END);
    m_size = std::ftell(m_file);
    return true;
}

bool AlarmLogFile::append(std::int64_t timeMs, const std::string& text) {
    if (!open()) return false;
    // Checked before the line is added, so a file can end past the limit: with a limit of 100, one
    // of 99 bytes still takes a 60-byte line and is moved aside at the next append, at 159.
    if (m_size >= m_maxBytes) {
        close();
        const std::string older = m_openPath + ".1";
        std::rename(m_openPath.c_str(), older.c_str());
        m_file = std::fopen(m_openPath.c_str(), "a");
        if (m_file == nullptr) {
            fail(m_openPath, errno);
            return false;
        }
        m_size = 0;
    }
    const std::string line = alarmDateTime(timeMs) + "  " + text + "\n";
    errno = 0;
    const bool written = std::fputs(line.c_str(), m_file) != EOF && std::fflush(m_file) == 0;
    if (!written) {
        // What did not reach the disk is dropped from the buffer with the handle; the
        // next line tries a fresh one.
        fail(m_openPath, errno != 0 ? errno : EIO);
        return false;
    }
    m_size += static_cast<std::int64_t>(line.size());
    if (m_failing) {
        m_failing = false;
        if (m_problem) m_problem("Alarm log " + m_openPath + " is written again");
    }
    return true;
}

}  // namespace tvx
