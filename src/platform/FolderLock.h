#pragma once
// One program per data folder: an exclusive flock() on "<DataFolder>termivox.lock", held for
// the whole run, with the holder's process id in the file. The lock goes with the process
// (a crash or SIGKILL frees it at once); the file itself is left behind and taken again.

#include <sys/types.h>

#include <string>

namespace tvx {

inline constexpr const char* kFolderLockFileName = "termivox.lock";

class FolderLock {
  public:
    enum class State {
        Held,           // this process holds the folder
        HeldElsewhere,  // another process does: holder() tells which
        Unavailable,    // no lock can be taken (a read-only folder, ...): error() tells why
    };

    // Tries once, without waiting. `dataFolder` is "" (the working directory) or ends
    // with '/'. The file is opened close-on-exec, so programs started later do not keep it.
    [[nodiscard]] static FolderLock take(const std::string& dataFolder);

    // True when another process holds `dataFolder`. Creates and writes nothing; the lock is
    // tried shared for a moment only.
    [[nodiscard]] static bool heldElsewhere(const std::string& dataFolder);

    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    [[nodiscard]] State state() const { return m_state; }
    // The holding process as its lock file names it; 0 when it cannot be told.
    [[nodiscard]] pid_t holder() const { return m_holder; }
    [[nodiscard]] int error() const { return m_error; }

    // "Termivox is already running (process N)", or without the process when unknown.
    [[nodiscard]] std::string alreadyRunningText() const;

  private:
    int m_fd = -1;
    State m_state = State::Unavailable;
    pid_t m_holder = 0;
    int m_error = 0;
};

}  // namespace tvx
