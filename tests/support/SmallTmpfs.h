#pragma once
// A small tmpfs mounted for a test (the process must be root): a file system that a test
// can fill, free, unmount and mount again under a data log or the alarm log.

#include <cstddef>
#include <filesystem>
#include <string>

namespace tvx::test {

class SmallTmpfs {
  public:
    // Mounts a tmpfs of `kilobytes` at `where` (created when missing). mounted() tells
    // whether it worked; why() says why not (not root, no permission to mount).
    SmallTmpfs(std::filesystem::path where, std::size_t kilobytes);
    // Unmounts it (lazily, so open files do not keep it).
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] const std::string& why() const { return m_why; }
    [[nodiscard]] const std::filesystem::path& path() const { return m_where; }

    // Fills every free byte with a filler file; frees it again.
    void fill();
    void free();
    // Detaches it as `umount -l` does: files open on it stay usable, the path no longer
    // leads there. mountAgain() puts a new, empty tmpfs at the path.
    void detach();
    // Makes it read-only (as a remount with "ro"); false when that is refused.
    bool makeReadOnly();
    bool mountAgain();

  private:
    bool mountHere();

    std::filesystem::path m_where;
    std::size_t m_kilobytes;
    bool m_mounted = false;
    std::string m_why;
};

}  // namespace tvx::test
