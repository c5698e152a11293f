/*
 * Carries a one-line request and a one-line answer over a local socket, so that a second start can
 * have the running program show its window. The asking side, askToShowWindow, blocks with timed
 * waits and needs no event loop. The listening side works from signals: it emits
 * showWindowRequested, answers and then closes the connection.
 */
#include "app/widgets/InstanceChannel.h"

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QtGlobal>

namespace tvx {

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kShown[] = "shown\n";

// FNV-1a of the folder's bytes: short and stable, whatever the path's length.
QString folderKey(const std::string& folder) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : folder) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return QString::number(h, 16);
}

}  // namespace

// The folder is hashed as spelled, so both programs must pass the same string: "/a" and "/a/" give
// different names.
QString instanceChannelName(const std::string& dataFolder) {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir(base).exists()) base = QDir::tempPath();
    return base + QStringLiteral("/termivox-%1-%2").arg(::getuid()).arg(folderKey(dataFolder));
}

bool askToShowWindow(const QString& name, std::chrono::milliseconds limit) {
    QLocalSocket socket;
    QElapsedTimer clock;
    clock.start();
    // Never below 1, because Qt takes a negative timeout as no limit: with a limit of 500 and 520
    // ms elapsed the difference would be -20.
    const auto left = [&] { return std::max<qint64>(1, limit.count() - clock.elapsed()); };
    socket.connectToServer(name);
    if (!socket.waitForConnected(static_cast<int>(left()))) return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(static_cast<int>(left()))) return false;
    QByteArray answer;
    // The answer may arrive in pieces, so reading goes on until a newline or the time limit.
    while (!answer.contains('\n') && clock.elapsed() < limit.count()) {
        if (!socket.waitForReadyRead(static_cast<int>(left()))) break;
        answer += socket.readAll();
    }
    return answer == kShown;
}

InstanceChannel::InstanceChannel(QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)) {
    // The option takes effect only when set before listen.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // One short request line; anything else (or more) is not ours.
                if (!peer->canReadLine()) {
                    // An incomplete line waits for the next readyRead, but a peer that has sent
                    // more than 64 bytes without a newline is dropped.
                    if (peer->bytesAvailable() > 64) peer->abort();
                    return;
                }
                const QByteArray line = peer->readLine(64);
                if (line == kShowRequest) {
                    emit showWindowRequested();
                    peer->write(kShown);
                    peer->flush();
                }
                // Closes only after pending bytes are written, so the answer still gets out.
                peer->disconnectFromServer();
            });
        }
    });
}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen(const QString& name) {
    if (m_server->listen(name)) return true;
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

}  // namespace tvx
