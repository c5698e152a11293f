/*
 * Writes each event twice, as a dated line in system.log and as a line with the time alone in the
 * main panel's box, then hands its text to the listener. The file has to be created first for
 * lines to reach it; without it, events still go to the box and the listener.
 */
#include "app/EventLog.h"

#include "app/MainView.h"
#include "platform/Clock.h"

namespace tvx {

namespace {

// The version is printed as "%2.2f" of 1.71 would print it in the C locale.
constexpr const char* kHeader = "Termivox - Q7053\nVersion:1.71\nHarrowell Corporation\n\n";

// The first call only measures, the second fills the string; its terminating zero lands on the
// string's own. A formatting error gives an empty string.
std::string format(const char* fmt, auto... args) {
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string s(static_cast<std::size_t>(std::max(n, 0)), '\0');
    std::snprintf(s.data(), s.size() + 1, fmt, args...);
    return s;
}

}  // namespace

EventLog::EventLog(Clock& clock, MainView& view, const std::string& dataFolder)
    : m_clock(clock), m_view(view), m_dataFolder(dataFolder) {}

EventLog::~EventLog() {
    if (m_file != nullptr) std::fclose(m_file);
}

int EventLog::LogSystemEvent(const std::string& text, int kind) {
    const std::string path = m_dataFolder + "system.log";
    const auto now = m_clock.localTime();
    // This comes before the switch, so without a time create and close do nothing either.
    if (!now) return -1;

    switch (kind) {
        case kEventCreate: {
            // Creating again while open must not leak the earlier handle.
            if (m_file != nullptr) std::fclose(m_file);
            m_file = std::fopen(path.c_str(), "w");
            if (m_file == nullptr) return -2;
            const std::string header = kHeader;
            std::fputs(header.c_str(), m_file);
            std::fflush(m_file);
            m_view.appendEventLog(header);
            break;
        }
        case kEventAppend: {
            if (m_file != nullptr) {
                std::fprintf(m_file, "%02d%02d%02d-%02d:%02d:%02d=> %s\n", now->year, now->month,
                             now->day, now->hour, now->minute, now->second, text.c_str());
                std::fflush(m_file);
            }
            m_view.appendEventLog(
                format("%02d:%02d:%02d=> %s\n", now->hour, now->minute, now->second, text.c_str()));
            if (m_listener) m_listener(text);
            break;
        }
        case kEventClose:
            if (m_file != nullptr) std::fclose(m_file);
            // Keeps the destructor from closing the file a second time.
            m_file = nullptr;
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace tvx
