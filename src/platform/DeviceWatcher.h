#pragma once
// Notices entries appearing in and vanishing from a few folders (/dev, /dev/serial/by-id,
// the folders of the links ports.conf names) without polling: Linux inotify, read on the
// thread that owns the watcher through its event loop. A folder that does not exist yet is
// watched for through the nearest folder above it that exists, and watched itself from the
// moment it is created (the entries it already holds then count as appeared).
//
// Threading: create, use and destroy it on one thread that runs a Qt event loop; the
// handler is called on that thread, never from inside setFolders().

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QSocketNotifier;

namespace tvx {

class DeviceWatcher {
  public:
    // `path` is the full path of the entry; `present` true when it appeared (created, or
    // moved or renamed into the folder), false when it vanished.
    using Handler = std::function<void(const std::string& path, bool present)>;

    explicit DeviceWatcher(Handler handler);
    ~DeviceWatcher();
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    // Watches exactly these folders from now on (absolute paths; duplicates are ignored).
    void setFolders(const std::vector<std::string>& folders);

    // False when inotify could not be set up (the system's text in error()): nothing is
    // then noticed.
    [[nodiscard]] bool available() const { return m_fd >= 0; }
    [[nodiscard]] const std::string& error() const { return m_error; }

  private:
    void arm();
    void readEvents();
    void addWatch(const std::string& folder, bool target);

    Handler m_handler;
    int m_fd = -1;
    std::string m_error;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::set<std::string> m_folders;       // wanted
    std::map<int, std::string> m_watches;  // watch descriptor -> folder
    std::set<std::string> m_targets;       // folders watched for their entries
    bool m_armedOnce = false;
};

}  // namespace tvx
