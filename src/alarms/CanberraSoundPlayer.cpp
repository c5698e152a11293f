/*
 * play() posts a job to the worker's thread, where playOne() creates the context if needed and
 * tries the event names in turn. The result is then queued to m_receiver, so the caller's callback
 * runs on the thread that made the player.
 */
#include "alarms/CanberraSoundPlayer.h"

#include <canberra.h>

#include "platform/WorkerThread.h"

namespace tvx {

struct CanberraSoundPlayer::Worker {
    ca_context* context = nullptr;
    // Keeps the error of a failed creation. Once it is set, later calls return its text without
    // trying to create a context again.
    int createError = 0;
    // Last: its thread ends before the context goes.
    WorkerThread thread;

    ~Worker() = default;

    std::string playOne(const std::vector<std::string>& ids, const std::string& description) {
        if (context == nullptr && createError == 0) {
            createError = ca_context_create(&context);
            if (createError == 0) {
                ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Termivox",
                                        CA_PROP_APPLICATION_ID, "termivox", nullptr);
            }
        }
        if (context == nullptr) return ca_strerror(createError != 0 ? createError : CA_ERROR_STATE);
        // This is the answer for an empty list; otherwise a failure reports the error of the last
        // name tried, not the first.
        int r = CA_ERROR_NOTFOUND;
        for (const std::string& id : ids) {
            r = ca_context_play(context, 0, CA_PROP_EVENT_ID, id.c_str(), CA_PROP_EVENT_DESCRIPTION,
                                description.c_str(), nullptr);
            if (r == CA_SUCCESS) return {};
        }
        return ca_strerror(r);
    }
};

CanberraSoundPlayer::CanberraSoundPlayer() : m_worker(std::make_unique<Worker>()) {}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    // The thread is joined first (its last job may still use the context), then the context
    // is destroyed.
    ca_context* context = m_worker->context;
    m_worker.reset();
    if (context != nullptr) ca_context_destroy(context);
}

void CanberraSoundPlayer::play(const std::vector<std::string>& eventIds,
                               const std::string& description,
                               std::function<void(const std::string& error)> done) {
    Worker* worker = m_worker.get();
    // The worker's thread ends (in the destructor) before the receiver goes.
    QObject* receiver = &m_receiver;
    // The names and the description are captured by value, since the caller's references may be
    // gone when the job runs.
    worker->thread.post([worker, eventIds, description, receiver, done = std::move(done)] {
        const std::string error = worker->playOne(eventIds, description);
        if (!done) return;
        // A result still queued when the receiver is destroyed is discarded by Qt, so the callback
        // is not run then.
        QMetaObject::invokeMethod(
            receiver, [done, error] { done(error); }, Qt::QueuedConnection);
    });
}

}  // namespace tvx
