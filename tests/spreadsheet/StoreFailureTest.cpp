// The plain reason given for a workbook the office could not store, read from real file
// systems: a folder removed, a read-only and a full tmpfs, folders and files this user may
// not write, a file another process holds a lock on, a lock file left beside it. The cases
// that need a mount or another user run as root and are skipped otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "office/StoreFailure.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class StoreFailureTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const std::string& m : m_mounts) ::umount2(m.c_str(), MNT_DETACH);
    }
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }
    // A tmpfs of `size` bytes at `name`; false when it cannot be mounted (not root).
    bool mountTmpfs(const std::string& name, std::size_t size, unsigned long flags = 0) {
        fs::create_directory(path(name));
        const std::string options = "size=" + std::to_string(size);
        if (::mount("tmpfs", path(name).c_str(), "tmpfs", flags, options.c_str()) != 0)
            return false;
        m_mounts.push_back(path(name));
        return true;
    }
    // The reason as another user sees it (as root: the unprivileged user; else this one).
    std::string reasonAsUser(const std::string& target) {
        if (::geteuid() != 0) return storeFailureReason(target);
        EXPECT_EQ(::setresuid(kNobody, kNobody, 0), 0) << std::strerror(errno);
        const std::string reason = storeFailureReason(target);
        EXPECT_EQ(::setresuid(0, 0, 0), 0) << std::strerror(errno);
        return reason;
    }

    test::TempDir dir;

  private:
    std::vector<std::string> m_mounts;
};

TEST_F(StoreFailureTest, aWritableFolderWithRoomGivesNoReason) {
    EXPECT_EQ(storeFailureReason(path("plant.xls")), "");
    std::ofstream(path("plant.xls")) << "workbook";
    EXPECT_EQ(storeFailureReason(path("plant.xls")), "");
}

TEST_F(StoreFailureTest, aFolderThatIsGoneIsNamed) {
    fs::create_directory(path("logs"));
    fs::remove(path("logs"));
    EXPECT_EQ(storeFailureReason(path("logs/plant.xls")),
              "the folder " + path("logs") + " no longer exists");
}

TEST_F(StoreFailureTest, foldersAndFilesThisUserMayNotWriteAreTold) {
    // The folder must be reachable by the other user, only not writable.
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directory(path("closed"));
    fs::permissions(path("closed"), fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(reasonAsUser(path("closed/plant.xls")),
              "no permission to write in the folder " + path("closed"));

    fs::create_directory(path("open"));
    fs::permissions(path("open"), fs::perms::all);
    std::ofstream(path("open/plant.xls")) << "workbook";
    fs::permissions(path("open/plant.xls"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(reasonAsUser(path("open/plant.xls")),
              "no permission to write " + path("open/plant.xls"));
}

TEST_F(StoreFailureTest, aReadOnlyOrFullDiskIsTold) {
    if (!mountTmpfs("ro", 1024 * 1024, MS_RDONLY) || !mountTmpfs("full", 256 * 1024)) {
        GTEST_SKIP() << "needs root to mount small file systems";
    }
    EXPECT_EQ(storeFailureReason(path("ro/plant.xls")),
              "the disk holding " + path("ro") + " is read-only");

    // Room for a small new workbook, but not for a larger one to be written beside itself.
    std::ofstream(path("full/plant.xls")) << std::string(160 * 1024, 'x');
    EXPECT_EQ(storeFailureReason(path("full/new.xls")), "");
    EXPECT_EQ(storeFailureReason(path("full/plant.xls"), 0),
              "the disk holding " + path("full") + " is full (96 KiB left)");
    std::ofstream(path("full/filler")) << std::string(96 * 1024, 'x');
    EXPECT_EQ(storeFailureReason(path("full/new.xls")),
              "the disk holding " + path("full") + " is full (0 KiB left)");
}

TEST_F(StoreFailureTest, aLockOfAnotherProgramIsTold) {
    const std::string workbook = path("plant.xls");
    std::ofstream(workbook) << "workbook";
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Another program holds the workbook locked until it is told to let go.
        const int fd = ::open(workbook.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        ::close(release[1]);  // the test's end of the pipe: its close lets go
        (void)!::write(ready[1], &ok, 1);
        char c = 0;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(storeFailureReason(path("plant.xls")),
              "the file is locked by another program (process " + std::to_string(holder) + ")");
    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0]}) ::close(fd);

    // An office elsewhere that has the workbook open leaves its lock file beside it.
    std::ofstream(path(".~lock.plant.xls#")) << ",someone,otherhost,15.12.2026 03:00,file:///x;";
    EXPECT_EQ(storeFailureReason(path("plant.xls")),
              "the file is in use by another program (its lock file .~lock.plant.xls# is "
              "beside it)");
}

TEST_F(StoreFailureTest, theLineGivesTheReasonThenTheOfficesText) {
    const std::string office = "SfxBaseModel::storeSelf: 0x909\nat sfx2/source/doc";
    EXPECT_EQ(storeFailureText(path("gone/plant.xls"), office),
              "the folder " + path("gone") +
                  " no longer exists; LibreOffice said: SfxBaseModel::storeSelf: 0x909 at "
                  "sfx2/source/doc");
    // Nothing to see on the file system: the office's text alone.
    EXPECT_EQ(storeFailureText(path("plant.xls"), office),
              "SfxBaseModel::storeSelf: 0x909 at sfx2/source/doc");
}

}  // namespace
}  // namespace tvx
