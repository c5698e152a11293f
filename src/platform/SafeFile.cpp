/*
 * Reads and replaces whole files through plain POSIX calls and turns what goes wrong into short
 * texts. Reading checks the opened descriptor before taking any data and holds the size cap during
 * the read as well. Writing goes to a temporary name, then sync, close, rename and a sync of the
 * folder, in that order, so the target's name refers to either the old content or the complete new
 * one. The cleanup function recognises leftovers by the name pattern the writer uses, so the two
 * must change together. Errors travel as saved errno values, which fileErrorText() words.
 */
#include "platform/SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

namespace tvx {

namespace {

// Owns one descriptor and closes it on each way out of a function. Copying is disabled because two
// owners would close the same number twice; -1 means none is held.
class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Gives up ownership without closing, for a caller that needs the result of close() itself.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd;
};

std::string kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// Writes all of `data`, since one write() may take only a part. On false, errno holds the reason,
// which the caller reads.
bool writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes nothing sets no errno and could repeat forever, so it is turned into
        // an I/O error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The folder part of a path: "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the
// result can always be opened as a folder.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Uses a larger unit only when it divides evenly, so the text is exact: 1048576 is "1 MB", 2048 is
// "2 kB", 1536 stays "1536 bytes".
std::string sizeText(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " kB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

FileRead readRegularFile(const std::string& path, std::size_t maxBytes) {
    FileRead result;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0) {
        // Saved before the stat() below, which may overwrite errno.
        result.error = errno;
        result.status = errno == ENOENT ? FileReadStatus::Missing : FileReadStatus::Unreadable;
        // A socket cannot be opened at all (ENXIO): say what it is.
        if (errno != ENOENT && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            result.status = FileReadStatus::NotRegular;
            result.kind = kindOf(st.st_mode);
        }
        return result;
    }
    // Asks the open descriptor, not the path, so type and size belong to the very file that is
    // read even if the name is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) {
        result.error = errno;
        result.status = FileReadStatus::Unreadable;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = FileReadStatus::NotRegular;
        result.kind = kindOf(st.st_mode);
        return result;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        result.status = FileReadStatus::TooLarge;
        return result;
    }
    // The size may change while it is read: read to the end, never past the cap.
    std::string data;
    // The spare byte lets an unchanged file finish without growing the buffer: 10 bytes get an
    // 11-byte buffer, the first read fills 10 and the next returns 0.
    data.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (data.size() > maxBytes) {
                result.status = FileReadStatus::TooLarge;
                return result;
            }
            // A file that reports size 0 but has content grows the buffer from 1 to 66 to 196
            // bytes and so on. The limit is one byte past the cap, enough to notice that the file
            // exceeds it.
            data.resize(std::min(maxBytes + 1, data.size() * 2 + 64));
        }
        const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            result.status = FileReadStatus::Unreadable;
            return result;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got > maxBytes) {
            result.status = FileReadStatus::TooLarge;
            return result;
        }
    }
    data.resize(got);
    result.data = std::move(data);
    result.status = FileReadStatus::Ok;
    return result;
}

// `maxBytes` must be the cap given to readRegularFile(), because FileRead does not carry it and
// the TooLarge text quotes it.
std::string readProblemText(std::string_view label, const FileRead& read, std::size_t maxBytes) {
    const std::string name(label);
    switch (read.status) {
        case FileReadStatus::Ok:
        case FileReadStatus::Missing:
            return {};
        case FileReadStatus::NotRegular:
            return name + " is " + read.kind + ", not a file: using the defaults";
        case FileReadStatus::TooLarge:
            return name + " is larger than " + sizeText(maxBytes) + ": using the defaults";
        case FileReadStatus::Unreadable:
            return name + " cannot be read (" + fileErrorText(read.error) + "): using the defaults";
    }
    return {};
}

FileWrite writeFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
    FileWrite result;
    const std::string folder = folderOf(path);
    std::random_device random;
    std::string temp;
    Fd fd(-1);
    // Only a name already taken is worth another try; any other error would come again, so it ends
    // the loop at once.
    for (int attempt = 0; attempt < 8 && fd.get() < 0; ++attempt) {
        temp =
            path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 100000);
        // O_EXCL makes sure the file was created here, so the unlink on failure cannot remove
        // somebody else's file.
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        static_cast<mode_t>(mode)));
        if (fd.get() < 0 && errno != EEXIST) break;
    }
    if (fd.get() < 0) {
        result.error = errno;
        return result;
    }
    // Takes the error by value, before close and unlink can change errno.
    const auto fail = [&](int error) {
        fd.reset();
        ::unlink(temp.c_str());
        result.error = error;
        return result;
    };
    if (!writeAll(fd.get(), data)) return fail(errno);
    // Must come before the rename: otherwise a crash could leave the new name on data that never
    // reached the disk.
    if (::fsync(fd.get()) != 0) return fail(errno);
    // Released first so that the destructor does not close the number again, which another thread
    // may have been given by then. close() can still report a write error, hence the check.
    if (::close(fd.release()) != 0) return fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
    // The new name is durable only once the folder is synced; the file itself already is.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename has already taken effect here, so a failed folder sync does not turn the result
    // into a failure.
    if (dir.get() >= 0) (void)::fsync(dir.get());
    result.ok = true;
    return result;
}

std::string setAsideFile(const std::string& path, int* error) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".bad-" + stamp;
    // Tries the plain stamp first, then "-2" up to "-99"; with all of them taken the result is
    // EEXIST.
    for (int n = 1; n < 100; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        // A hard link never replaces an existing name; the old name goes once it holds.
        if (::link(path.c_str(), target.c_str()) != 0) {
            if (errno == EEXIST) continue;
            // Where links are refused, a rename that might race is still better than none.
            struct stat st {};
            // rename() would replace an existing target, so the name is first checked to be free.
            if ((errno == EPERM || errno == EOPNOTSUPP) && ::lstat(target.c_str(), &st) != 0 &&
                ::rename(path.c_str(), target.c_str()) == 0) {
                return target.substr(target.rfind('/') + 1);
            }
            if (error != nullptr) *error = errno;
            return {};
        }
        ::unlink(path.c_str());
        // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole name is
        // returned.
        return target.substr(target.rfind('/') + 1);
    }
    if (error != nullptr) *error = EEXIST;
    return {};
}

// Goes by the name alone: "a.conf.tmp-12-34" is removed, while "a.conf.tmp-12-3x" and a name that
// starts with ".tmp-" stay.
int removeStaleTemporaryFiles(const std::string& folder) {
    const std::string base = folder.empty() ? std::string("./") : folder;
    const std::string dirName = base.back() == '/' ? base : base + "/";
    DIR* dir = ::opendir(dirName.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        const std::size_t at = name.rfind(".tmp-");
        if (at == std::string_view::npos || at == 0) continue;
        const std::string_view tail = name.substr(at + 5);
        const std::size_t dash = tail.find('-');
        if (dash == std::string_view::npos || !digits(tail.substr(0, dash)) ||
            !digits(tail.substr(dash + 1)))
            continue;
        struct stat st {};
        const std::string path = dirName + std::string(name);
        // lstat() does not follow links, so a link with a matching name is left alone, and only
        // files really removed are counted.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

int folderWriteError(const std::string& folder) {
    std::string probe = folder.empty() ? std::string("./") : folder;
    if (probe.back() != '/') probe += '/';
    probe += ".termivox-probe-XXXXXX";
    // mkostemp() writes the chosen name back into `probe`, which the unlink below relies on.
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    ::unlink(probe.c_str());
    return 0;
}

std::string fileErrorText(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "the disk is full";
        case EMFILE:
        case ENFILE:
            return "too many open files";
        case EROFS:
            return "the file system is read-only";
        case EACCES:
        case EPERM:
            return "permission denied";
        case ENOENT:
            return "no such file or folder";
        case EIO:
            return "input/output error";
        default:
            return std::strerror(error);
    }
}

std::string cutForEventLine(std::string_view text, std::size_t maxChars) {
    if (text.size() <= maxChars) return std::string(text);
    // The text is longer than `maxChars` here, so text[cut] is in range. With a two-byte character
    // at bytes 199 and 200, a cut at 200 moves back to 199 and drops it whole.
    std::size_t cut = maxChars;
    // Back up to the start of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) +
           " characters)";
}

}  // namespace tvx
