#pragma once
// A real Mosquitto broker (Debian's mosquitto) for one test, on a free port of 127.0.0.1,
// with its configuration, log and persistence in a folder of the test.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace tvx::test {

class MosquittoBroker {
  public:
    struct Options {
        bool persistence = false;  // keeps sessions and queued messages across restarts
        std::string passwordFile;  // when set, only its users may connect
        std::string certFile;      // with keyFile: the listener speaks TLS
        std::string keyFile;
    };

    MosquittoBroker(std::filesystem::path folder, Options options);
    explicit MosquittoBroker(std::filesystem::path folder)
        : MosquittoBroker(std::move(folder), Options{}) {}
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the broker on port(); true once it accepts connections.
    [[nodiscard]] bool start();
    // Sends `signal` and waits for the broker to end.
    void stop(int signal = SIGTERM);

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] std::string log() const;

  private:
    std::filesystem::path m_folder;
    Options m_options;
    int m_port = 0;
    pid_t m_pid = -1;
};

// A port of 127.0.0.1 that nothing listens on at the moment.
[[nodiscard]] int freeLocalPort();

// Runs a program to its end; true when it exited with 0.
[[nodiscard]] bool runProgram(const std::vector<std::string>& args);

}  // namespace tvx::test
