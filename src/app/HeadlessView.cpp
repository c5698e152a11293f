#include "app/HeadlessView.h"

#include <QCoreApplication>

namespace tvx {

void HeadlessView::appendEventLog(const std::string& text) {
    std::fputs(text.c_str(), m_out);
    std::fflush(m_out);
}

void HeadlessView::quitEventLoop() {
    m_quitting = true;
    QCoreApplication::quit();
}

}  // namespace tvx
