/*
 * Hands out one temporary profile path per process and pumps Qt events for a set time.
 */
#include "OfficeSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <thread>

namespace tvx::test {

std::string sharedOfficeProfile() {
    // Static, so later calls give the same folder; it is removed at program exit.
    static QTemporaryDir dir;
    return dir.path().toStdString() + "/office-profile";
}

void processEventsFor(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    // Events are pumped once even when `d` is zero.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

}  // namespace tvx::test
