/*
 * Explains why a file could not be stored by examining the file system afterwards.
 * storeFailureReason() goes from the folder and its disk to the file, its locks and the lock file
 * beside it, and returns the first cause that fits, or nothing. storeFailureText() puts that cause
 * before the office's own message.
 */
#include "office/StoreFailure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace tvx {

namespace {

std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare name such as "log.xls" has no parent path; it lies in the current folder.
    return folder.empty() ? std::string(".") : folder;
}

std::string kibibytes(std::uintmax_t bytes) {
    return std::to_string(bytes / 1024) + " KiB";
}

// The process that holds a write lock on the file, 0 when another process holds one without
// saying which, -1 when none does.
pid_t lockHolder(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting if the path is a named pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct flock lock {};
    // Asks whether a write lock on the whole file (start and length 0) would be refused; the
    // kernel then fills in the lock that stands in the way.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    if (!locked) return -1;
    return lock.l_pid > 0 ? lock.l_pid : 0;
}

}  // namespace

std::string storeFailureReason(const std::string& path, std::uintmax_t minimumRoom) {
    const std::string folder = folderOf(path);
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) {
        return "the folder " + folder + " no longer exists";
    }
    struct statvfs disk {};
    const bool diskKnown = ::statvfs(folder.c_str(), &disk) == 0;
    // Comes before the access() tests, which also fail on a read-only disk and would blame
    // permissions.
    if (diskKnown && (disk.f_flag & ST_RDONLY) != 0) {
        return "the disk holding " + folder + " is read-only";
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "no permission to write in the folder " + folder;
    }
    struct stat fileStat {};
    const bool exists = ::stat(path.c_str(), &fileStat) == 0;
    if (exists && ::access(path.c_str(), W_OK) != 0) return "no permission to write " + path;
    if (diskKnown) {
        const std::uintmax_t room = static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize;
        // Room for a full rewrite: with a minimum of 1 MiB and a file of 3 MiB, 3 MiB must be
        // free.
        const std::uintmax_t needed =
            std::max<std::uintmax_t>(minimumRoom, exists ? fileStat.st_size : 0);
        if (room < needed || disk.f_favail == 0) {
            return "the disk holding " + folder + " is full (" + kibibytes(room) + " left)";
        }
    }
    if (exists) {
        const pid_t holder = lockHolder(path);
        if (holder > 0) {
            return "the file is locked by another program (process " + std::to_string(holder) + ")";
        }
        if (holder == 0) return "the file is locked by another program";
    }
    // LibreOffice's naming: "log.xls" gives ".~lock.log.xls#".
    const std::string lockFile = ".~lock." + std::filesystem::path(path).filename().string() + "#";
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(folder) / lockFile, ec)) {
        return "the file is in use by another program (its lock file " + lockFile +
               " is beside it)";
    }
    return {};
}

std::string storeFailureText(const std::string& path, const std::string& officeText) {
    std::string office = officeText;
    // Keeps the message on one line.
    std::replace(office.begin(), office.end(), '\n', ' ');
    std::replace(office.begin(), office.end(), '\r', ' ');
    const std::string reason = storeFailureReason(path);
    if (reason.empty()) return office;
    if (office.empty()) return reason;
    return reason + "; LibreOffice said: " + office;
}

}  // namespace tvx
