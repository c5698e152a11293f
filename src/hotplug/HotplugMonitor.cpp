/*
 * Watches for serial devices being plugged in and answers with a station scan or an offer to the
 * user. Watcher events gather in m_pending until the settle timer fires; settle() then turns the
 * burst into COM ports, logs them and passes one to answer(). What cannot happen during a scan or
 * the startup is remembered and taken up by scanEnded(). A second timer repeats scans while no
 * instrument is known. start() has to be called for the folders, the listener and that timer to be
 * set up.
 */
#include "hotplug/HotplugMonitor.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "model/CoreState.h"
#include "model/Station.h"
#include "model/StationScans.h"
#include "platform/PortMap.h"

namespace tvx {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;  // follows links: a dangling one is no device
}

// "/dev/ttyUSB0" gives "/dev", "/x" gives "/", and a name without a slash gives an empty string.
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Resolves links to the real path. A failure, such as a path that does not exist, gives an empty
// string, which must not be taken as a match.
std::string canonical(const std::string& path) {
    std::error_code ec;
    const auto c = std::filesystem::canonical(path, ec);
    return ec ? std::string() : c.string();
}

// ttyUSB<n> or ttyACM<n> directly in `devFolder`: a USB serial adapter or modem.
bool isUsbSerial(const std::string& devFolder, const std::string& path) {
    if (parentOf(path) != devFolder) return false;
    const std::string name = path.substr(devFolder.size() + 1);
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        const std::string p = prefix;
        // At least one digit and nothing else may follow the prefix: "ttyUSB12" passes, "ttyUSB"
        // and "ttyUSB1x" do not.
        if (name.size() > p.size() && name.compare(0, p.size(), p) == 0 &&
            name.find_first_not_of("0123456789", p.size()) == std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

HotplugMonitor::HotplugMonitor(Station& station, CoreState& core, StationScans& scans, Clock& clock,
                               Options options, OfferScan offer)
    : m_station(station),
      m_core(core),
      m_scans(scans),
      m_clock(clock),
      m_options(std::move(options)),
      m_offer(std::move(offer)),
      m_watcher([this](const std::string& path, bool present) { deviceChanged(path, present); }) {
    m_settle.setSingleShot(true);
    QObject::connect(&m_settle, &QTimer::timeout, [this] { settle(); });
    QObject::connect(&m_rescan, &QTimer::timeout, [this] { rescan(); });
}

HotplugMonitor::~HotplugMonitor() {
    // The listener captures `this` and m_scans is not owned here, so it must not keep the
    // listener.
    m_scans.setScanEndedListener({});
}

std::string HotplugMonitor::portsFile() const {
    return m_station.settings.DataFolder + PortMap::kFileName;
}

void HotplugMonitor::start() {
    m_scans.setScanEndedListener([this] { scanEnded(); });
    // This and the next test only tell the log; the set-up goes on either way.
    if (!exists(m_options.udevFolder)) {
        m_station.eventLog.LogSystemEvent("udev is not running (no " + m_options.udevFolder +
                                          "): serial devices are watched in " +
                                          m_options.devFolder +
                                          " and in the folders ports.conf names");
    }
    if (!m_watcher.available()) {
        m_station.eventLog.LogSystemEvent("Serial devices plugged in later are not noticed: " +
                                          m_watcher.error());
    }
    watchFolders(PortMap::load(m_station.settings.DataFolder, m_options.devFolder));
    // Until this is set, setRescanInterval() just stores its value and starts no timer.
    m_rescansArmed = true;
    if (m_options.scanByItself && m_options.rescanInterval.count() > 0) {
        m_rescan.start(m_options.rescanInterval);
    }
}

void HotplugMonitor::setRescanInterval(std::chrono::milliseconds interval) {
    // An unchanged interval leaves the running timer alone, so applying the same settings again
    // does not put off the next scan.
    if (interval == m_options.rescanInterval) return;
    m_options.rescanInterval = interval;
    m_rescan.stop();
    // An interval of zero or less leaves the rescans switched off.
    if (m_rescansArmed && m_options.scanByItself && interval.count() > 0) m_rescan.start(interval);
}

void HotplugMonitor::watchFolders(const PortMap& map) {
    std::vector<std::string> folders{m_options.devFolder, m_options.devFolder + "/serial/by-id"};
    // ports.conf itself: a new map changes the folders to watch.
    std::string data = m_station.settings.DataFolder;
    while (data.size() > 1 && data.back() == '/') data.pop_back();
    // Trailing slashes were stripped above, "/data//" to "/data", though a lone "/" is kept. An
    // empty folder is not watched.
    if (!data.empty()) folders.push_back(data);
    if (map.fromFile()) {
        for (const auto& [com, path] : map.ports()) {
            // Relative paths are skipped; of an absolute one the parent is watched, because the
            // device itself may not exist yet.
            if (!path.empty() && path.front() == '/') folders.push_back(parentOf(path));
        }
    }
    m_watcher.setFolders(folders);
}

// Returns the COM number, or 0 when no entry fits. The exact name is tried over the whole map
// first, so an entry with that very name wins over another that merely points to the same device.
int HotplugMonitor::comOf(const PortMap& map, const std::string& path) const {
    for (const auto& [com, device] : map.ports()) {
        if (device == path) return com;
    }
    // The same device under another name: a by-id link and the device it points to.
    const std::string real = canonical(path);
    if (real.empty()) return 0;
    for (const auto& [com, device] : map.ports()) {
        if (canonical(device) == real) return com;
    }
    return 0;
}

void HotplugMonitor::deviceChanged(const std::string& path, bool present) {
    // A changed map is no device: it renews the watched folders and does not enter the burst.
    if (path == portsFile()) {
        watchFolders(PortMap::load(m_station.settings.DataFolder, m_options.devFolder));
        return;
    }
    // The last state per path wins: a device that appears, vanishes and appears again leaves one
    // entry, present.
    m_pending[path] = present;
    // Further events do not restart the timer, so a steady stream of them cannot put off settle()
    // for ever.
    if (!m_settle.isActive()) m_settle.start(m_options.settleTime);
}

void HotplugMonitor::settle() {
    // Loaded afresh for each burst, so edits to ports.conf count without a restart.
    const PortMap map = PortMap::load(m_station.settings.DataFolder, m_options.devFolder);
    watchFolders(map);
    std::map<std::string, bool> burst;
    burst.swap(m_pending);
    // One answer per COM port: a device and the link made for it are one port.
    std::map<int, std::string> appeared;
    std::vector<std::string> unmapped;
    for (const auto& [path, present] : burst) {
        // Gone again by now (or a link to nothing): simply absent.
        if (!present || !exists(path)) {
            // Forgetting the path lets the next plugging-in count as new.
            m_present.erase(path);
            continue;
        }
        // Without ports.conf only USB serial devices come and go (built-in ports do not).
        if (!map.fromFile() && !isUsbSerial(m_options.devFolder, path)) continue;
        if (!m_present.insert(path).second) continue;  // told already, never seen gone
        const int com = comOf(map, path);
        if (com > 0) {
            // A by-id link and /dev/ttyUSB0 that both lead to COM3 share one entry, hence one log
            // line and one answer.
            auto [it, added] = appeared.emplace(com, path);
            // The name ports.conf uses is the one the user knows.
            if (!added && map.device(com) == path) it->second = path;
        } else if (map.fromFile() && isUsbSerial(m_options.devFolder, path)) {
            unmapped.push_back(path);
        }
    }
    for (const std::string& path : unmapped) {
        m_station.eventLog.LogSystemEvent("Serial device " + path +
                                          " appeared (no COM port in ports.conf)");
    }
    for (const auto& [com, path] : appeared) {
        m_station.eventLog.LogSystemEvent("Serial device " + path + " appeared (COM" +
                                          std::to_string(com) + ")");
    }
    // Every port was logged, but only the lowest COM number is answered: with COM3 and COM5 in one
    // burst, that is COM3.
    if (!appeared.empty()) answer(appeared.begin()->second, appeared.begin()->first);
}

bool HotplugMonitor::offerable() const {
    const OperatingMode mode = m_core.operatingMode();
    return mode == OperatingMode::Configuration || mode == OperatingMode::NoInstrument;
}

void HotplugMonitor::answer(const std::string& path, int com) {
    // With scanByItself the station scans and never offers; without it, it offers and does not
    // scan from here.
    if (m_options.scanByItself) {
        // A station that acquires keeps its data log running: the line is all.
        if (m_scans.instrumentCount() == 0 && m_core.operatingMode() != OperatingMode::Acquisition)
            requestScan();
        return;
    }
    if (!m_offer) return;
    if (m_core.scanInProgress() || m_core.operatingMode() == OperatingMode::Startup) {
        // Holds one offer: a later device replaces an earlier one while the scan or the startup
        // lasts.
        m_offerAfterScan = std::make_pair(path, com);
        return;
    }
    if (offerable()) m_offer(path, com);
}

void HotplugMonitor::requestScan() {
    if (m_core.scanInProgress() || m_core.operatingMode() == OperatingMode::Startup) {
        m_scanQueued = true;  // one at most: it sees every device present when it runs
        return;
    }
    // Counts only scans that really started.
    if (m_scans.startStationScan(false)) ++m_scansStarted;
}

void HotplugMonitor::scanEnded() {
    if (m_scanQueued) {
        // Cleared before the scan starts, so a request made from then on is kept for the next end.
        m_scanQueued = false;
        // Tested again, because the scan that just ended may have found an instrument or the mode
        // may have changed since the request.
        if (m_scans.instrumentCount() == 0 &&
            m_core.operatingMode() != OperatingMode::Acquisition) {
            if (m_scans.startStationScan(false)) ++m_scansStarted;
        }
    }
    if (m_offerAfterScan) {
        const auto [path, com] = *m_offerAfterScan;
        // Taken out before the callback runs, and dropped for good if the tests below fail.
        m_offerAfterScan.reset();
        // A queued scan may have started just above, and the device may have been unplugged while
        // the offer waited.
        if (m_offer && offerable() && !m_core.scanInProgress() && exists(path)) m_offer(path, com);
    }
}

void HotplugMonitor::rescan() {
    // The timer keeps running whatever the state, so each tick decides anew; a tick that comes at
    // a bad time is skipped, not queued.
    if (m_scans.instrumentCount() != 0 || m_core.scanInProgress() ||
        m_core.operatingMode() != OperatingMode::NoInstrument)
        return;
    const auto now = m_clock.now();
    // Limits the log line, not the scan: the first tick writes it, and later ones only after
    // kRescanLineInterval has passed.
    if (!m_rescanLineAt || now - *m_rescanLineAt >= kRescanLineInterval) {
        m_rescanLineAt = now;
        const auto interval =
            std::chrono::duration_cast<std::chrono::seconds>(m_options.rescanInterval);
        m_station.eventLog.LogSystemEvent(
            "No Instrument yet: the ports are scanned again every " +
            std::to_string(interval.count()) + " s (this line at most every " +
            std::to_string(kRescanLineInterval.count()) + " minutes)");
    }
    if (m_scans.startStationScan(true)) ++m_rescansStarted;
}

}  // namespace tvx
