/*
 * Stamps an event line, writes it to the file and queues it for the box in one locked step, so
 * file and box keep the same order whichever thread wrote. The view and the listener are then
 * called on the user-interface thread with the mutex released: directly for that thread's own
 * lines, through a posted task for those of other threads. Lines reach the file only between a
 * successful create and a close; outside that they go to the box alone.
 */
#include "model/EventLog.h"

#include <unistd.h>

#include "model/MainView.h"
#include "platform/Clock.h"
#include "platform/UiTaskQueue.h"

namespace tvx {

namespace {

// The version is printed as "%2.2f" of 1.71 would print it in the C locale.
constexpr const char* kHeader = "Termivox - Q7053\nVersion:1.71\nHarrowell Corporation\n\n";

std::string format(const char* fmt, auto... args) {
    // The first pass only measures; a negative result (a formatting error) becomes length 0. The
    // second may write size() + 1 bytes because its final NUL lands on the string's own
    // terminator.
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string s(static_cast<std::size_t>(std::max(n, 0)), '\0');
    std::snprintf(s.data(), s.size() + 1, fmt, args...);
    return s;
}

}  // namespace

EventLog::EventLog(Clock& clock, MainView& view, const std::string& dataFolder,
                   UiTaskQueue* uiTasks)
    : m_clock(clock), m_view(view), m_dataFolder(dataFolder), m_uiTasks(uiTasks) {}

EventLog::~EventLog() {
    if (m_file != nullptr) std::fclose(m_file);
}

bool EventLog::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_file != nullptr;
}

int EventLog::LogSystemEvent(const std::string& text, int kind) {
    // Locked before the clock is read, so the times are taken in the order in which the lines are
    // written.
    std::unique_lock lock(m_mutex);
    const auto now = m_clock.localTime();
    if (!now) return -1;

    switch (kind) {
        case kEventCreate: {
            const std::string path = m_dataFolder + "system.log";
            if (m_file != nullptr) std::fclose(m_file);
            // The previous run's log (a crash's last lines among them) is kept beside it.
            if (::access(path.c_str(), F_OK) == 0)
                (void)std::rename(path.c_str(), (path + ".1").c_str());
            m_file = std::fopen(path.c_str(), "w");
            if (m_file == nullptr) return -2;
            const std::string header = kHeader;
            std::fputs(header.c_str(), m_file);
            std::fflush(m_file);
            lock.unlock();
            m_view.appendEventLog(header);
            break;
        }
        case kEventAppend: {
            if (m_file != nullptr) {
                std::fprintf(m_file, "%02d%02d%02d-%02d:%02d:%02d=> %s\n", now->year, now->month,
                             now->day, now->hour, now->minute, now->second, text.c_str());
                std::fflush(m_file);
            }
            m_pending.emplace_back(
                format("%02d:%02d:%02d=> %s\n", now->hour, now->minute, now->second, text.c_str()),
                text);
            if (std::this_thread::get_id() == m_uiThread) {
                // Lines other threads wrote before this one come first.
                showPending(lock);
            } else if (!m_showPosted && m_uiTasks != nullptr) {
                // One task serves a burst: three lines queued before it runs post once and show
                // together. The flag is cleared under the same lock that takes the lines out, so a
                // later line posts a new task.
                m_showPosted = true;
                lock.unlock();
                m_uiTasks->post([this] {
                    std::unique_lock taskLock(m_mutex);
                    m_showPosted = false;
                    showPending(taskLock);
                });
            }
            break;
        }
        case kEventClose:
            if (m_file != nullptr) std::fclose(m_file);
            m_file = nullptr;
            break;
        default:
            break;
    }
    return 0;
}

void EventLog::showPending(std::unique_lock<std::mutex>& lock) {
    std::vector<std::pair<std::string, std::string>> lines;
    // Taking the lines out under the lock and releasing it before the calls lets a listener append
    // an event itself without deadlocking.
    lines.swap(m_pending);
    lock.unlock();
    if (lines.empty()) return;
    std::string shown;
    for (const auto& line : lines) shown += line.first;
    m_view.appendEventLog(shown);
    if (m_listener) {
        for (const auto& line : lines) m_listener(line.second);
    }
}

}  // namespace tvx
