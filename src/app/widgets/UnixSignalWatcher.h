#pragma once
// Turns Unix signals (SIGINT, SIGTERM) into a Qt signal on the user-interface thread:
// the handler only writes the signal number to a socket pair, and a socket notifier
// reads it in the event loop, where the program may do anything.

#include <QObject>
#include <csignal>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace tvx {

class UnixSignalWatcher final : public QObject {
    Q_OBJECT

  public:
    // Installs handlers for `signalNumbers`. One watcher exists at a time; the previous
    // handlers come back when it is destroyed. Construct on the user-interface thread.
    explicit UnixSignalWatcher(std::initializer_list<int> signalNumbers = {SIGINT, SIGTERM},
                               QObject* parent = nullptr);
    ~UnixSignalWatcher() override;
    UnixSignalWatcher(const UnixSignalWatcher&) = delete;
    UnixSignalWatcher& operator=(const UnixSignalWatcher&) = delete;

    // False when the socket pair or a handler could not be set up.
    [[nodiscard]] bool isActive() const { return m_active; }

  signals:
    // Emitted in the event loop once per delivered signal.
    void signalled(int signalNumber);

  private:
    void readPending();

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    std::vector<std::pair<int, struct sigaction>> m_previous;
    bool m_active = false;
};

}  // namespace tvx
