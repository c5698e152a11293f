/*
 * Reads, writes and deletes secrets through asynchronous QtKeychain jobs. Each operation creates a
 * job, connects the caller's callback to its finished signal and starts it, so the outcome arrives
 * through the callback and not as a return value. Errors are turned into readable text, where an
 * empty text means success.
 */
#include "publish/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

namespace tvx {

namespace {

std::string describe(const QKeychain::Job& job) {
    switch (job.error()) {
        case QKeychain::NoError:
            return {};
        case QKeychain::AccessDeniedByUser:
        case QKeychain::AccessDenied:
            return "the desktop's secret store refused access";
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            return "no desktop secret store is available";
        default: {
            // QtKeychain reports a missing D-Bus session or Secret Service as "Unknown error".
            const std::string detail = job.errorString().toStdString();
            if (detail.empty() || detail == "Unknown error")
                return "the desktop's secret store is not available";
            return "the desktop's secret store is not available (" + detail + ")";
        }
    }
}

// The job deletes itself once it has finished, so callers must neither delete it nor keep the
// pointer.
template <typename Job>
Job* makeJob(const std::string& service, const std::string& key) {
    auto* job = new Job(QString::fromStdString(service));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);  // never a plain-text file
    job->setKey(QString::fromStdString(key));
    return job;
}

}  // namespace

void KeychainSecretStore::read(const std::string& key, ReadDone done) {
    auto* job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    // Connected before start() so that the signal cannot be missed. The lambda holds only `done`,
    // not `this`, so a running job does not depend on the store object.
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
        auto* r = static_cast<QKeychain::ReadPasswordJob*>(j);
        if (r->error() == QKeychain::NoError) {
            done(r->textData().toStdString(), {});
        } else if (r->error() == QKeychain::EntryNotFound) {
            // A missing entry is no failure: no value and no message, whereas a real failure gives
            // no value with a message.
            done(std::nullopt, {});
        } else {
            done(std::nullopt, describe(*r));
        }
    });
    job->start();
}

void KeychainSecretStore::write(const std::string& key, const std::string& secret, WriteDone done) {
    auto* job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(QString::fromStdString(secret));
    QObject::connect(job, &QKeychain::Job::finished,
                     [done = std::move(done)](QKeychain::Job* j) { done(describe(*j)); });
    job->start();
}

void KeychainSecretStore::remove(const std::string& key, WriteDone done) {
    auto* job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
        // Deleting an entry that does not exist counts as success, since the wanted state is
        // already there.
        done(j->error() == QKeychain::EntryNotFound ? std::string() : describe(*j));
    });
    job->start();
}

}  // namespace tvx
