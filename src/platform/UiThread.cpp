/*
 * With an application object, the job is always queued, even when the caller is already on its
 * thread.
 */
#include "platform/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tvx {

void postToUiThread(std::function<void()> job) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        job();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
}

}  // namespace tvx
