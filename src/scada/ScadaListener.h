#pragma once
// The SCADA server's sockets: listens on one address and port, takes the clients that the
// allow-list names (at most max_clients at once) and answers their Modbus TCP requests from
// the shared register image, on a thread of its own (poll() over non-blocking sockets), so
// neither the acquisition nor the window ever waits for a client.
//
// A client is closed: at once when its address is not allowed or max_clients are connected;
// when it sends what cannot be Modbus TCP; when it has sent no request for `idleLimit`
// (an idle or half-open connection); when it does not read its answers. Each refusal and
// close is counted and handed to `notice` (on the server's thread) with its reason.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "scada/ClientAllowList.h"
#include "scada/ScadaConfig.h"
#include "scada/ScadaRegisters.h"

namespace tvx {

class ScadaListener {
  public:
    struct Options {
        std::string bind = "0.0.0.0";
        int port = 1502;
        int unitId = 1;
        ClientAllowList allowed;
        int maxClients = 8;
        ScadaRequestContext context;
        std::chrono::milliseconds idleLimit{60000};
        // The heartbeat counts seconds from here.
        std::chrono::steady_clock::time_point heartbeatStart = std::chrono::steady_clock::now();
    };

    struct Stats {
        int clients = 0;
        std::uint64_t requestsLastMinute = 0;
        std::uint64_t requests = 0;
        std::uint64_t refused = 0;
        std::string lastRefusal;         // "<peer>: <reason>", empty for none
        std::int64_t lastRefusalMs = 0;  // wall clock
    };

    // What the server's thread tells its owner: a client was refused or closed (`peer`,
    // `reason`), and acknowledgements that a client wrote (0: all alarms, n: channel n).
    struct Callbacks {
        std::function<void(const std::string& peer, const std::string& reason)> refused;
        std::function<void(const std::string& peer, int channel)> acknowledge;
    };

    ScadaListener(ScadaImageStore& image, Callbacks callbacks);
    ~ScadaListener();
    ScadaListener(const ScadaListener&) = delete;
    ScadaListener& operator=(const ScadaListener&) = delete;

    // Binds and listens, then starts the server's thread. Returns the error ("address in
    // use", ...) when the socket cannot listen; the listener is then stopped.
    [[nodiscard]] std::optional<std::string> start(const Options& options);
    // Closes every client and the listening socket; waits for the thread (which never
    // blocks on a client).
    void stop();
    [[nodiscard]] bool listening() const { return m_thread.joinable(); }
    // The port it listens on (the one bound when port 0 was asked for).
    [[nodiscard]] int port() const { return m_boundPort; }

    // Any thread.
    [[nodiscard]] Stats stats() const;

  private:
    void run();
    void note(const std::string& peer, const std::string& reason);
    std::uint16_t heartbeat() const;

    ScadaImageStore& m_image;
    Callbacks m_callbacks;
    Options m_options;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    int m_boundPort = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};

    mutable std::mutex m_statsMutex;
    Stats m_stats;
    // Requests answered in each of the last 60 seconds (by second number).
    std::array<std::uint64_t, 60> m_perSecond{};
    std::array<std::int64_t, 60> m_secondOf{};
};

}  // namespace tvx
