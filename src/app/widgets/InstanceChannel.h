#pragma once
// How a second window program reaches the one already running on the same data folder: a
// local socket of this user (in $XDG_RUNTIME_DIR, else the temporary folder) named after
// the folder. The running program listens; the second one connects, asks it to bring its
// window to the front, waits for the answer and ends.

#include <QObject>
#include <QString>
#include <chrono>
#include <string>

class QLocalServer;

namespace tvx {

// The socket's name for `dataFolder`: one per user and data folder.
[[nodiscard]] QString instanceChannelName(const std::string& dataFolder);

// Asks the program listening on `name` to show its window; true once it answered within
// `limit`. Blocks the calling thread for at most `limit`.
[[nodiscard]] bool askToShowWindow(const QString& name, std::chrono::milliseconds limit);

class InstanceChannel final : public QObject {
    Q_OBJECT

  public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Listens on `name`, replacing a socket that a program which ended left behind (the
    // caller holds the folder's lock, so no other program listens there). Only this user
    // may connect. False when it cannot listen (the window then cannot be raised from a
    // second start, which says so instead).
    bool listen(const QString& name);

  signals:
    // A second program asked for the window.
    void showWindowRequested();

  private:
    QLocalServer* m_server;
};

}  // namespace tvx
