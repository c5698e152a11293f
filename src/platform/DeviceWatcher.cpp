/*
 * Turns inotify events into calls of the handler with a path and whether it appeared. setFolders()
 * stores the cleaned set of wanted folders and arm() rebuilds every watch from it, filling
 * m_watches (descriptor to folder) and m_targets (the wanted folders that exist now). The notifier
 * then runs readEvents(), which looks each event up in those two, gathers the changes, and calls
 * arm() again when a watched folder went away or one on the way to a wanted folder came.
 */
#include "platform/DeviceWatcher.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tvx {

namespace {

constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Departures are left out: an entry leaving a folder above cannot bring a wanted folder into
// being. IN_ONLYDIR makes the watch fail if the path is no longer a folder.
constexpr std::uint32_t kAncestorEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The nearest folder above `path` that exists ("/" at worst).
std::string existingAncestor(std::string path) {
    // "/dev/serial/by-id" tries "/dev/serial", then "/dev". setFolders() lets only absolute paths
    // through, so a slash is found each time.
    while (path.size() > 1) {
        const std::size_t slash = path.find_last_of('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
        if (isFolder(path)) return path;
    }
    return "/";
}

}  // namespace

DeviceWatcher::DeviceWatcher(Handler handler) : m_handler(std::move(handler)) {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        m_error = std::strerror(errno);
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
}

DeviceWatcher::~DeviceWatcher() {
    // The notifier goes first, so that the event loop does not watch a closed descriptor.
    m_notifier.reset();
    if (m_fd >= 0) ::close(m_fd);
}

void DeviceWatcher::setFolders(const std::vector<std::string>& folders) {
    std::set<std::string> wanted;
    for (std::string f : folders) {
        while (f.size() > 1 && f.back() == '/') f.pop_back();
        if (!f.empty() && f.front() == '/') wanted.insert(f);
    }
    // An unchanged set keeps its watches, and with them the events still queued.
    if (wanted == m_folders) return;
    m_folders = std::move(wanted);
    arm();
}

void DeviceWatcher::addWatch(const std::string& folder, bool target) {
    const int wd =
        ::inotify_add_watch(m_fd, folder.c_str(), target ? kEntryEvents : kAncestorEvents);
    if (wd < 0) return;
    if (target) m_targets.insert(folder);
    m_watches[wd] = folder;
}

void DeviceWatcher::arm() {
    if (m_fd < 0) return;
    // Each removal queues an IN_IGNORED event for the old descriptor. readEvents() drops it
    // because m_watches no longer holds that descriptor; otherwise every re-arming would cause
    // another.
    for (const auto& [wd, folder] : m_watches) ::inotify_rm_watch(m_fd, wd);
    const std::set<std::string> before = m_targets;
    m_watches.clear();
    m_targets.clear();
    for (const std::string& folder : m_folders) {
        if (isFolder(folder)) addWatch(folder, true);
    }
    for (const std::string& folder : m_folders) {
        if (!isFolder(folder)) {
            const std::string above = existingAncestor(folder);
            // A second inotify_add_watch() on the same folder replaces its event mask, so an
            // ancestor watch on a target would end its deletion events. Targets are therefore
            // added first and skipped here.
            if (m_targets.count(above) == 0) addWatch(above, false);
        }
    }
    // A folder watched from now on may already hold entries created before its watch:
    // they count as appeared (the folder itself is new).
    std::vector<std::string> appeared;
    for (const std::string& folder : m_targets) {
        if (before.count(folder) != 0) continue;
        if (m_folders.count(folder) == 0) continue;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            appeared.push_back(entry.path().string());
    }
    // Only for folders that appeared after the first arming: at the start, what is there
    // is what the start-up scan finds.
    if (m_armedOnce) {
        for (const std::string& path : appeared) m_handler(path, true);
    }
    m_armedOnce = true;
}

void DeviceWatcher::readEvents() {
    alignas(inotify_event) char buffer[8192];
    bool rearm = false;
    std::vector<std::pair<std::string, bool>> changes;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        // The descriptor is non-blocking: once the queue is empty, read() gives -1 and the loop
        // ends.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            // An overflow event carries descriptor -1, so it has to be recognised before the
            // lookup.
            if ((e->mask & IN_Q_OVERFLOW) != 0) {
                rearm = true;
                continue;
            }
            auto w = m_watches.find(e->wd);
            if (w == m_watches.end()) continue;
            const std::string& folder = w->second;
            if ((e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                // Only noted here: arm() clears m_watches, which this loop is still using.
                rearm = true;
                continue;
            }
            const std::string path =
                (folder == "/" ? "/" : folder + "/") + std::string(e->len > 0 ? e->name : "");
            if (m_targets.count(folder) == 0) {
                rearm = true;  // something above a folder not there yet
                continue;
            }
            if ((e->mask & IN_ISDIR) != 0) {
                // A sub-folder matters only on the way to a wanted folder.
                for (const std::string& wanted : m_folders) {
                    // With "/dev" and "/dev/serial/by-id" wanted, "/dev/serial" appearing in
                    // "/dev" matches as a prefix. The added slash keeps "/dev/ser" from matching.
                    if (wanted == path || wanted.rfind(path + "/", 0) == 0) rearm = true;
                }
                continue;
            }
            changes.emplace_back(path, (e->mask & (IN_CREATE | IN_MOVED_TO)) != 0);
        }
    }
    if (rearm) {
        // Delivered after the re-arming: a new folder's entries follow its creation.
        arm();
    }
    for (const auto& [path, present] : changes) m_handler(path, present);
}

}  // namespace tvx
