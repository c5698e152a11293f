#pragma once
// The SCADA server: a station's readings, alarm and fault states as a Modbus TCP server
// with a fixed register map (ScadaRegisters.h), configured by <DataFolder>/scada.conf.
//
// An outlet of the acquisition feed. recordTaken() copies the tick's readings into the
// shared register image under its lock (a copy of 264 bytes) and returns; the user-interface
// thread adds what only it may read (the channels that exist, the alarm center's alarms,
// the operating mode, the data log) on the feed's news and every 250 ms; the clients are
// answered on the listener's own thread. An acknowledgement a client writes (coils, only
// with allow_writes=true) reaches the alarm center on the user-interface thread.
//
// User-interface thread, except recordTaken().

#include <QTimer>
#include <chrono>
#include <optional>
#include <string>

#include "model/FeedSubscriber.h"
#include "platform/UiHandOff.h"
#include "scada/ScadaConfig.h"
#include "scada/ScadaListener.h"
#include "scada/ScadaRegisters.h"

namespace tvx {

class CoreState;
class DataLog;
class Station;

class ScadaServer final : public FeedSubscriber {
  public:
    // What the dialog shows of the server.
    struct State {
        bool listening = false;
        std::string text;  // "Off", "Listening on 0.0.0.0:1502", "Cannot listen on ...: ..."
        int clients = 0;
        std::uint64_t requestsLastMinute = 0;
        std::string lastRefusal;  // "14:02:07 10.0.0.9: refused: not in allowed_clients"
    };

    // Subscribes to the station's acquisition feed until destroyed; reads the operating
    // mode from `core` and whether a data log runs from `dataLog`. All must outlive it.
    ScadaServer(Station& station, const CoreState& core, const DataLog& dataLog);
    ~ScadaServer() override;
    ScadaServer(const ScadaServer&) = delete;
    ScadaServer& operator=(const ScadaServer&) = delete;

    // Reads <DataFolder>/scada.conf (its repairs become event lines) and applies it.
    void loadAndApply();
    // Listens as `config` says when it is enabled; the same configuration again keeps the
    // clients connected. A socket that cannot listen is tried again every 10 s.
    void apply(const ScadaConfig& config);
    // Stops listening (the end of the program).
    void shutdown();

    [[nodiscard]] const ScadaConfig& config() const { return m_config; }
    [[nodiscard]] State state() const;
    // The port it listens on, 0 when it does not.
    [[nodiscard]] int port() const { return m_listener.listening() ? m_listener.port() : 0; }

    // The listener's idle limit (60 s; tests shorten it before apply()).
    void setIdleLimit(std::chrono::milliseconds limit) { m_idleLimit = limit; }

    // Brings the user-interface thread's part of the image up to date (runs every 250 ms
    // and after the feed's news by itself).
    void refresh();

    // FeedSubscriber.
    void recordTaken(const FeedRecord& record) override;
    void acquisitionStarting() override;
    void acquisitionStarted() override;
    void acquisitionStopped() override;
    void instrumentsChanged(InstrumentsChange change, int slot) override;
    void alarmNews(const AlarmNews& news) override;

  private:
    struct Acknowledgement {
        std::string peer;
        int channel;  // 0: all
    };
    struct Refusal {
        std::string peer;
        std::string reason;
    };

    void startListening();
    void mapChannels();
    void clearReadings();
    void takeAcknowledgements(std::vector<Acknowledgement>& taken);
    void takeRefusals(std::vector<Refusal>& taken, std::uint64_t dropped);
    void scheduleRefresh();

    Station& m_station;
    const CoreState& m_core;
    const DataLog& m_dataLog;
    ScadaConfig m_config;
    ScadaImageStore m_image;
    UiHandOff<Acknowledgement> m_acknowledgements;
    UiHandOff<Refusal> m_refusals;
    ScadaListener m_listener;
    std::chrono::milliseconds m_idleLimit{60000};
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::string m_listenProblem;  // why an enabled server does not listen
    std::optional<std::chrono::steady_clock::time_point> m_retryAt;
    // One event line a minute at most for refused and closed clients.
    std::optional<std::chrono::steady_clock::time_point> m_lastRefusalLine;
    int m_quietRefusals = 0;
    bool m_refreshPosted = false;
    QTimer m_timer;
};

}  // namespace tvx
