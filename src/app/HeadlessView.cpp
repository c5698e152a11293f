#include "app/HeadlessView.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstring>

namespace tvx {

void HeadlessView::appendEventLog(const std::string& text) {
    if (m_out == nullptr) return;
    errno = 0;
    if (std::fputs(text.c_str(), m_out) != EOF && std::fflush(m_out) != EOF) return;
    // SIGPIPE is ignored, so a closed pipe shows here as EPIPE: stop writing to it.
    const int error = errno;
    m_out = nullptr;
    if (m_notices != nullptr) {
        std::fprintf(m_notices,
                     "termivox: standard output cannot be written (%s); event-log lines are no "
                     "longer printed, the station goes on\n",
                     error != 0 ? std::strerror(error) : "write error");
        std::fflush(m_notices);
    }
}

void HeadlessView::quitEventLoop() {
    m_quitting = true;
    QCoreApplication::quit();
}

}  // namespace tvx
