/*
 * Feeds the shared image that the listener answers from, and carries out what its clients ask for.
 * Feed callbacks and a timer write readings, alarms and modes into m_image, while the listener's
 * callbacks push acknowledgements and refusals into two queues whose handlers act on the alarm
 * desk and the event log. apply restarts the listener for a new configuration, and refresh also
 * retries a listen that failed. The image must be filled before listening begins, and the listener
 * stopped before the queues and the image go away.
 */
#include "scada/ScadaServer.h"

#include <QCoreApplication>
#include <ctime>

#include "model/AlarmDesk.h"
#include "model/CoreState.h"
#include "model/DataLog.h"
#include "model/Station.h"

namespace tvx {

namespace {

using namespace std::chrono_literals;

constexpr auto kRetryInterval = 10s;
constexpr auto kRefusalLineInterval = 1min;
constexpr std::size_t kMaxPendingNotices = 1000;

// Local time of day, with the milliseconds cut off. localtime_r fills the caller's struct, so no
// static buffer is shared between threads.
std::string clockTime(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

ScadaServer::ScadaServer(Station& station, const CoreState& core, const DataLog& dataLog)
    : m_station(station),
      m_core(core),
      m_dataLog(dataLog),
      m_acknowledgements(kMaxPendingNotices,
                         [this](std::vector<Acknowledgement>& taken, std::uint64_t) {
                             takeAcknowledgements(taken);
                         }),
      m_refusals(kMaxPendingNotices,
                 [this](std::vector<Refusal>& taken, std::uint64_t dropped) {
                     takeRefusals(taken, dropped);
                 }),
      m_listener(m_image, {[this](const std::string& peer, const std::string& reason) {
                               // Called on the listener's thread, so it only queues; takeRefusals
                               // does the logging.
                               m_refusals.push({peer, reason});
                           },
                           [this](const std::string& peer, int channel) {
                               m_acknowledgements.push({peer, channel});
                           }}) {
    m_station.feed.subscribe(this);
    // This period also bounds how late a due retry is noticed, as refresh checks for it.
    m_timer.setInterval(250);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { refresh(); });
    // Without a Qt application there is no event loop to serve the timer, and the image then
    // changes only through direct calls.
    if (QCoreApplication::instance() != nullptr) m_timer.start();
}

// Stopping waits for the listener's thread, whose callbacks push into members of this object; they
// must not be destroyed before it ends.
ScadaServer::~ScadaServer() {
    m_station.feed.unsubscribe(this);
    m_listener.stop();
}

void ScadaServer::loadAndApply() {
    std::vector<std::string> problems;
    // Problems in the settings are logged but do not prevent the loaded configuration from being
    // applied.
    const ScadaConfig config = ScadaConfig::load(m_station.settings.DataFolder, &problems);
    for (const std::string& p : problems) m_station.eventLog.LogSystemEvent(p);
    apply(config);
}

void ScadaServer::apply(const ScadaConfig& config) {
    // Taken before the listener and the problem text are reset below. A server that was still
    // trying to listen counts as on, so switching it off is logged too.
    const bool wasOn = m_listener.listening() || !m_listenProblem.empty();
    // An unchanged configuration leaves connected clients alone. If the server is enabled but not
    // listening, this goes on and tries again at once.
    if (config == m_config && (m_listener.listening() || !config.enabled)) return;
    m_listener.stop();
    m_config = config;
    m_listenProblem.clear();
    // With no retry pending, the refresh below fills the image without starting the listener
    // itself.
    m_retryAt.reset();
    mapChannels();
    refresh();
    if (!config.enabled) {
        if (wasOn) m_station.eventLog.LogSystemEvent("SCADA server stopped");
        return;
    }
    startListening();
}

void ScadaServer::startListening() {
    ScadaListener::Options o;
    o.bind = m_config.bind;
    o.port = m_config.port;
    o.unitId = m_config.unitId;
    o.allowed = m_config.allowList();
    o.maxClients = m_config.maxClients;
    o.context.wordOrder = m_config.wordOrder;
    o.context.allowWrites = m_config.allowWrites;
    o.idleLimit = m_idleLimit;
    // The same start point goes into every start, so a restart of the listener does not set the
    // heartbeat back to 0.
    o.heartbeatStart = m_started;
    const std::string where = m_config.bind + ":" + std::to_string(m_config.port);
    if (const auto problem = m_listener.start(o)) {
        // Retries come every 10 s, so a problem is logged only when its text differs from the last
        // one.
        if (*problem != m_listenProblem)
            m_station.eventLog.LogSystemEvent("SCADA server cannot listen on " + where + ": " +
                                              *problem + "; trying again every 10 s");
        m_listenProblem = *problem;
        m_retryAt = std::chrono::steady_clock::now() + kRetryInterval;
        return;
    }
    m_listenProblem.clear();
    m_retryAt.reset();
    const std::string clients =
        m_config.allowedClients.empty() ? "nowhere" : m_config.allowedClients;
    m_station.eventLog.LogSystemEvent(
        "SCADA server listening on " + where + " (Modbus TCP, unit " +
        std::to_string(m_config.unitId) + ", clients from " + clients +
        (m_config.allowWrites ? ", acknowledgements allowed)" : ", read only)"));
}

void ScadaServer::shutdown() {
    // Ends the periodic refresh, and with it the retries that would open the socket again.
    m_timer.stop();
    m_listener.stop();
}

ScadaServer::State ScadaServer::state() const {
    State s;
    const std::string where = m_config.bind + ":" + std::to_string(m_config.port);
    s.listening = m_listener.listening();
    if (!m_config.enabled) {
        s.text = "Off";
    } else if (s.listening) {
        // Asks the listener for the port, since a configured port of 0 is replaced by the one
        // actually bound.
        s.text = "Listening on " + m_config.bind + ":" + std::to_string(m_listener.port());
    } else {
        s.text = "Not listening on " + where + ": " + m_listenProblem + "; trying again every 10 s";
    }
    const ScadaListener::Stats stats = m_listener.stats();
    // The client count is forced to 0 while not listening, whatever the statistics still hold.
    s.clients = s.listening ? stats.clients : 0;
    s.requestsLastMinute = stats.requestsLastMinute;
    if (!stats.lastRefusal.empty())
        s.lastRefusal = clockTime(stats.lastRefusalMs) + " " + stats.lastRefusal;
    return s;
}

void ScadaServer::refresh() {
    // Cleared before the early return; left set, it would make scheduleRefresh ignore every later
    // request.
    m_refreshPosted = false;
    // Nobody reads the image of a server that is off: the alarm desk is not asked.
    if (!m_config.enabled) return;
    const AlarmDesk* desk = m_station.feed.alarmDesk();
    const std::array<ChannelAlarms, 64> alarms =
        desk != nullptr ? desk->channelAlarms() : std::array<ChannelAlarms, 64>{};
    int active = 0;
    int unacknowledged = 0;
    for (const ChannelAlarms& a : alarms) {
        // Counts alarms, not channels: one channel with both high and low active adds 2.
        for (const bool on : a.active) active += on ? 1 : 0;
        unacknowledged += a.unacknowledged;
    }
    const int mode = static_cast<int>(m_core.operatingMode());
    const int instruments = m_station.records.table.InstrumentCount;
    const bool logging = m_dataLog.running();
    // Everything is gathered beforehand, so the lock is held only for the copying and the
    // listener's thread waits briefly at most.
    m_image.change([&](ScadaImage& image) {
        image.alarms = alarms;
        image.activeAlarms = active;
        image.unacknowledgedAlarms = unacknowledged;
        image.mode = mode;
        image.instruments = instruments;
        image.dataLogRunning = logging;
    });
    if (m_retryAt && std::chrono::steady_clock::now() >= *m_retryAt && m_config.enabled &&
        !m_listener.listening())
        startListening();
}

// Merges bursts: ten alarm notices before the event loop runs again cause one refresh. Tying the
// call to m_timer cancels it if the timer is destroyed first.
void ScadaServer::scheduleRefresh() {
    if (m_refreshPosted || QCoreApplication::instance() == nullptr) return;
    m_refreshPosted = true;
    QTimer::singleShot(0, &m_timer, [this] { refresh(); });
}

void ScadaServer::mapChannels() {
    const InstrumentRecords& r = m_station.records;
    std::array<std::int8_t, kScadaChannels> index{};
    index.fill(-1);
    for (int slot = 0; slot < kMaxInstruments; ++slot) {
        for (int ch = 0; ch < kChannelsPerInstrument; ++ch) {
            if (!channelInUse(r, slot, ch)) continue;
            // Channel numbers become 1-based here: FirstChannel 8 with ch 0 is global channel 9,
            // stored at item 8.
            const int global = r.devFile[slot].FirstChannel + ch + 1;
            if (global < 1 || global > kScadaChannels) continue;
            auto& at = index[static_cast<std::size_t>(global - 1)];
            // If two slots claim the same global channel, the first one found keeps it.
            if (at < 0) at = static_cast<std::int8_t>(slot * kChannelsPerInstrument + ch);
        }
    }
    m_image.change([&](ScadaImage& image) { image.slotIndex = index; });
}

void ScadaServer::clearReadings() {
    m_image.change([](ScadaImage& image) { image.readings.fill(kNoReadingYet); });
}

// Readings and time change under one lock, so a copy never pairs new values with an old time. This
// runs even with the server off, so switching it on during acquisition shows the latest readings.
void ScadaServer::recordTaken(const FeedRecord& record) {
    m_image.change([&](ScadaImage& image) {
        std::copy(std::begin(record.display.readings.values),
                  std::end(record.display.readings.values), image.readings.begin());
        image.newestRecordMs = record.wallClockMs;
    });
}

// Wipes the previous run's values, so mapped channels report state 4 until a record brings
// readings.
void ScadaServer::acquisitionStarting() {
    mapChannels();
    clearReadings();
}

void ScadaServer::acquisitionStarted() {
    m_image.change([](ScadaImage& image) { image.acquiring = true; });
    refresh();
}

// The newest record's time is kept, so clients can still see when data last arrived.
void ScadaServer::acquisitionStopped() {
    // Once nothing is read, nothing is reported as if it were current.
    m_image.change([](ScadaImage& image) {
        image.acquiring = false;
        image.readings.fill(kNoReadingYet);
    });
    scheduleRefresh();
}

void ScadaServer::instrumentsChanged(InstrumentsChange, int) {
    mapChannels();
    scheduleRefresh();
}

void ScadaServer::alarmNews(const AlarmNews&) {
    scheduleRefresh();
}

void ScadaServer::takeAcknowledgements(std::vector<Acknowledgement>& taken) {
    AlarmDesk* desk = m_station.feed.alarmDesk();
    for (const Acknowledgement& a : taken) {
        const std::string by = "SCADA client " + a.peer;
        const int n = desk == nullptr  ? 0
                      : a.channel == 0 ? desk->acknowledgeAll(by, AckSource::Remote)
                                       : desk->acknowledgeChannel(a.channel, by, AckSource::Remote);
        // No alarm desk, or nothing left to acknowledge, leaves no line in the log.
        if (n == 0) continue;
        m_station.eventLog.LogSystemEvent("SCADA server: " + a.peer + " acknowledged " +
                                          (a.channel == 0
                                               ? std::string("all alarms")
                                               : "the alarms of CH " + std::to_string(a.channel)) +
                                          " over Modbus (" + std::to_string(n) + " acknowledged)");
    }
    // Called directly, so the new alarm counts reach the image without waiting for the timer.
    refresh();
}

// Writes at most one line a minute, however many clients are turned away. Of five refusals in a
// few seconds the first is logged and four are counted; the next one after the minute adds "4
// more". Notices the queue dropped are counted as well, and a count stays unwritten until a later
// refusal is logged.
void ScadaServer::takeRefusals(std::vector<Refusal>& taken, std::uint64_t dropped) {
    m_quietRefusals += static_cast<int>(dropped);
    const auto now = std::chrono::steady_clock::now();
    for (const Refusal& r : taken) {
        if (m_lastRefusalLine && now - *m_lastRefusalLine < kRefusalLineInterval) {
            ++m_quietRefusals;
            continue;
        }
        m_lastRefusalLine = now;
        std::string text = "SCADA server: the connection from " + r.peer + " was " + r.reason;
        if (m_quietRefusals > 0)
            text += " (" + std::to_string(m_quietRefusals) +
                    " more refused or closed in the minute before)";
        m_quietRefusals = 0;
        m_station.eventLog.LogSystemEvent(text);
    }
}

}  // namespace tvx
