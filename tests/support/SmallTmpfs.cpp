/*
 * Gives a test a file system with a hard size limit. m_mounted is the state the methods share:
 * mountHere() sets it, detach() clears it, and unmounting or remounting is tried only while it is
 * set. fill() and free() work through a single file, so freeing leaves the test's own files alone.
 */
#include "SmallTmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tvx::test {

SmallTmpfs::SmallTmpfs(std::filesystem::path where, std::size_t kilobytes)
    : m_where(std::move(where)), m_kilobytes(kilobytes) {
    if (::geteuid() != 0) {
        m_why = "mounting a small tmpfs needs root";
        return;
    }
    std::error_code ec;
    // An error is not looked at here: without the folder the mount fails and m_why tells of it.
    std::filesystem::create_directories(m_where, ec);
    mountHere();
}

SmallTmpfs::~SmallTmpfs() {
    detach();
}

bool SmallTmpfs::mountHere() {
    const std::string options = "size=" + std::to_string(m_kilobytes) + "k";
    m_mounted = ::mount("tmpfs", m_where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!m_mounted) m_why = std::string("mount: ") + std::strerror(errno);
    return m_mounted;
}

void SmallTmpfs::fill() {
    const int fd = ::open((m_where / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {  // the last bytes of a partly used page
    }
    ::close(fd);
}

void SmallTmpfs::free() {
    std::error_code ec;
    std::filesystem::remove(m_where / "filler", ec);
}

bool SmallTmpfs::makeReadOnly() {
    return m_mounted &&
           ::mount("tmpfs", m_where.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void SmallTmpfs::detach() {
    if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
    m_mounted = false;
}

bool SmallTmpfs::mountAgain() {
    // Detached first, since a second mount would otherwise be stacked on the old one.
    detach();
    return mountHere();
}

}  // namespace tvx::test
