#include "platform/PortDiagnosis.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace tvx {

namespace {

std::string groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group g{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &g, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->gr_name;
    return std::to_string(gid);
}

std::string userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd p{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &p, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

std::string errorText(int errnoValue) {
    char buffer[256] = {};
    // The GNU variant returns the text (maybe not in the buffer).
    return ::strerror_r(errnoValue, buffer, sizeof buffer);
}

bool isNumber(const char* name) {
    if (*name == '\0') return false;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

// The process that holds an flock() lock on the file `node` names, from /proc/locks
// ("1: FLOCK  ADVISORY  WRITE 4242 00:19:4 0 EOF": pid, then major:minor in hex and the
// inode of the file), or 0.
int lockHolder(const struct stat& node) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos) continue;  // a waiter, not the holder
        std::istringstream fields(line);
        std::string number, type, mode, access, file;
        int pid = 0;
        if (!(fields >> number >> type >> mode >> access >> pid >> file)) continue;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
        if (major == ::major(node.st_dev) && minor == ::minor(node.st_dev) &&
            inode == node.st_ino && pid != static_cast<int>(::getpid()))
            return pid;
    }
    return 0;
}

std::string programOf(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string program;
    std::getline(comm, program);
    return program;
}

}  // namespace

DeviceHolder findDeviceHolder(const std::string& path) {
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0) return {};
    // The lock tells who claimed the port; other processes may have it open as well (the
    // other end of a pseudo-terminal pair, a monitor).
    if (const int pid = lockHolder(device); pid != 0) return {programOf(pid), pid};
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return {};
    const int self = static_cast<int>(::getpid());
    DeviceHolder holder;
    while (dirent* entry = ::readdir(proc)) {
        if (!isNumber(entry->d_name)) continue;
        const int pid = std::atoi(entry->d_name);
        if (pid == self) continue;
        const std::string fdFolder = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = ::opendir(fdFolder.c_str());
        if (fds == nullptr) continue;  // another user's process, or gone meanwhile
        bool holds = false;
        while (dirent* fd = ::readdir(fds)) {
            if (!isNumber(fd->d_name)) continue;
            struct stat open {};
            const std::string link = fdFolder + "/" + fd->d_name;
            // stat() follows the descriptor's link to the file it has open.
            if (::stat(link.c_str(), &open) == 0 && S_ISCHR(open.st_mode) &&
                open.st_rdev == device.st_rdev) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (!holds) continue;
        holder.program = programOf(pid);
        holder.pid = pid;
        break;
    }
    ::closedir(proc);
    return holder;
}

PortOpenProblem diagnoseOpenFailure(const std::string& path, int errnoValue) {
    PortOpenProblem p;
    switch (errnoValue) {
        case 0:
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case EIO:
        case ENOTDIR:
            return p;
        default:
            break;
    }
    p.device = path;
    p.error = errorText(errnoValue);
    if (errnoValue == EACCES || errnoValue == EPERM) {
        p.kind = PortOpenProblem::Kind::PermissionDenied;
        struct stat st {};
        // The group is worth naming only when its members may read and write the device.
        if (::stat(path.c_str(), &st) == 0 &&
            (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP))
            p.group = groupName(st.st_gid);
        p.user = userName(::geteuid());
    } else if (errnoValue == EBUSY || errnoValue == EWOULDBLOCK) {
        p.kind = PortOpenProblem::Kind::Busy;
        const DeviceHolder holder = findDeviceHolder(path);
        p.holder = holder.program;
        p.holderPid = holder.pid;
    } else {
        p.kind = PortOpenProblem::Kind::Other;
    }
    return p;
}

}  // namespace tvx
