#include "publish/PasswordFileSecretStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tvx {

namespace {

constexpr off_t kMaxPasswordFileSize = 64 * 1024;

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// A file with an access ACL shows the ACL's mask as its group bits. systemd hands a
// service its credentials that way: a file of root, mode 0400, with one entry that lets the
// service's user read it, which stat() shows as 0440. Such a file is still private when
// neither its group, nor another group, nor another user may use it.
bool onlyThisUserInAcl(int fd) {
    // The kernel's form of the attribute: a 4-byte version (2), then 8-byte entries of a
    // 16-bit tag, 16-bit permissions and 32-bit id, little-endian.
    constexpr std::uint16_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10;
    unsigned char acl[4096];
    const ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", acl, sizeof acl);
    if (n < 4 || (n - 4) % 8 != 0) return false;
    const auto u16 = [&acl](ssize_t at) {
        return static_cast<std::uint16_t>(acl[at] | (acl[at + 1] << 8));
    };
    const auto u32 = [&acl, &u16](ssize_t at) {
        return static_cast<std::uint32_t>(u16(at)) |
               (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    };
    if (u32(0) != 2) return false;
    std::uint16_t mask = 07;
    for (ssize_t at = 4; at < n; at += 8) {
        if (u16(at) == kMask) mask = u16(at + 2);
    }
    for (ssize_t at = 4; at < n; at += 8) {
        const std::uint16_t tag = u16(at);
        const std::uint16_t granted = u16(at + 2) & mask;
        if ((tag == kGroupObj || tag == kGroup) && granted != 0) return false;
        if (tag == kUser && granted != 0 && u32(at + 4) != ::geteuid()) return false;
    }
    return true;
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return m_fd; }

  private:
    int m_fd;
};

}  // namespace

PasswordFileContent readPasswordFile(const std::string& path) {
    const std::string what = "the password file " + path;
    // Non-blocking: a FIFO put in its place must not hold the station; it is refused below.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return {std::nullopt, what + " cannot be read: " + std::strerror(errno)};
    // What was opened is checked, not the name, which may change meanwhile.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return {std::nullopt, what + " cannot be read: " + std::strerror(errno)};
    if (!S_ISREG(st.st_mode)) return {std::nullopt, what + " is refused: not a regular file"};
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return {std::nullopt, what + " is refused: it belongs to another user"};
    if ((st.st_mode & 007) != 0 || ((st.st_mode & 070) != 0 && !onlyThisUserInAcl(fd.get()))) {
        return {std::nullopt, what + " is refused: its group or others may use it (mode " +
                                  octalMode(st.st_mode) + "); it must be 0600 or 0400"};
    }
    if (st.st_size > kMaxPasswordFileSize)
        return {std::nullopt, what + " is refused: larger than 64 KiB"};

    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {std::nullopt, what + " cannot be read: " + std::strerror(errno)};
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > static_cast<std::size_t>(kMaxPasswordFileSize))
            return {std::nullopt, what + " is refused: larger than 64 KiB"};
    }
    ::explicit_bzero(buffer, sizeof buffer);
    if (!content.empty() && content.back() == '\n') content.pop_back();
    if (!content.empty() && content.back() == '\r') content.pop_back();
    if (content.empty()) return {std::nullopt, what + " is empty"};
    return {std::move(content), {}};
}

PasswordFileSecretStore::PasswordFileSecretStore(SecretStore& desktop, const char* passwordFile,
                                                 const char* credentialsDirectory)
    : m_desktop(desktop) {
    if (passwordFile != nullptr && *passwordFile != '\0') {
        m_path = passwordFile;
    } else if (credentialsDirectory != nullptr && *credentialsDirectory != '\0') {
        const std::string candidate =
            std::string(credentialsDirectory) + "/" + kPasswordCredentialName;
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) m_path = candidate;
    }
}

void PasswordFileSecretStore::read(const std::string& key, ReadDone done) {
    if (m_path.empty()) {
        m_desktop.read(key, std::move(done));
        return;
    }
    PasswordFileContent content = readPasswordFile(m_path);
    done(std::move(content.password), std::move(content.error));
}

void PasswordFileSecretStore::write(const std::string& key, const std::string& secret,
                                    WriteDone done) {
    m_desktop.write(key, secret, std::move(done));
}

void PasswordFileSecretStore::remove(const std::string& key, WriteDone done) {
    m_desktop.remove(key, std::move(done));
}

}  // namespace tvx
