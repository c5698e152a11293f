#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

namespace tvx {

namespace {

// The process id written in the lock file, 0 when there is none yet.
pid_t holderIn(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && (*end == '\n' || *end == '\0') ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

FolderLock FolderLock::take(const std::string& dataFolder) {
    FolderLock lock;
    const std::string path = dataFolder + kFolderLockFileName;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    bool writable = fd >= 0;
    if (fd < 0) {
        lock.m_error = errno;
        // A folder that cannot be written still tells whether another program holds it.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return lock;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            lock.m_state = State::HeldElsewhere;
            // The holder writes its id right after taking the lock: give it that moment.
            for (int i = 0; i < 10 && lock.m_holder == 0; ++i) {
                lock.m_holder = holderIn(fd);
                if (lock.m_holder == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        } else {
            lock.m_error = error;
        }
        ::close(fd);
        return lock;
    }
    if (!writable) {
        // Nobody else holds it, and nothing here can be written anyway.
        ::close(fd);
        return lock;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // Held all the same; only the id a second program would show is missing.
    }
    lock.m_fd = fd;
    lock.m_state = State::Held;
    lock.m_error = 0;
    return lock;
}

bool FolderLock::heldElsewhere(const std::string& dataFolder) {
    const std::string path = dataFolder + kFolderLockFileName;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_state(other.m_state),
      m_holder(other.m_holder),
      m_error(other.m_error) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_state = other.m_state;
        m_holder = other.m_holder;
        m_error = other.m_error;
    }
    return *this;
}

std::string FolderLock::alreadyRunningText() const {
    if (m_holder == 0) return "Termivox is already running";
    return "Termivox is already running (process " + std::to_string(m_holder) + ")";
}

}  // namespace tvx
