// Reading the station's files without hanging on what is not a file, and replacing them
// so that a failed save leaves the old file as it was.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "TempDir.h"
#include "platform/SafeFile.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;

TEST(SafeFileTest, readsOnlyRegularFilesUpToTheCap) {
    test::TempDir dir;
    dir.write("ok.conf", "[a]\nb=1\n");
    dir.write("big.conf", std::string(5000, 'x'));
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that did not
    // guard against this would hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.conf").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "dir.conf");
    // The link is followed, so the kind reported is that of its target. /dev/zero has no end, and
    // reading it until the end of file would not finish.
    fs::create_symlink("/dev/zero", dir.path() / "zero.conf");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = (dir.path() / "sock.conf").string();
    // The path must be shorter than sun_path, so that the copy fits and the zeroed address keeps a
    // NUL after it. A very long temporary folder path fails here.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    // bind() is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        const char* name;
        FileReadStatus status;
        const char* kind;
    };
    const Case cases[] = {
        {"ok.conf", FileReadStatus::Ok, ""},
        {"missing.conf", FileReadStatus::Missing, ""},
        {"big.conf", FileReadStatus::TooLarge, ""},
        {"fifo.conf", FileReadStatus::NotRegular, "a FIFO"},
        {"dir.conf", FileReadStatus::NotRegular, "a directory"},
        {"zero.conf", FileReadStatus::NotRegular, "a device"},
        {"sock.conf", FileReadStatus::NotRegular, "a socket"},
    };
    for (const Case& c : cases) {
        const FileRead r = readRegularFile((dir.path() / c.name).string(), 4096);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.kind, c.kind) << c.name;
        // A missing file yields no problem text, just like a good one; the other statuses in the
        // table must yield one.
        EXPECT_EQ(readProblemText(c.name, r, 4096).empty(),
                  c.status == FileReadStatus::Ok || c.status == FileReadStatus::Missing)
            << c.name;
    }
    ::close(s);
    EXPECT_EQ(readRegularFile((dir.path() / "ok.conf").string(), 4096).data, "[a]\nb=1\n");
    EXPECT_EQ(readProblemText("station.conf",
                              readRegularFile((dir.path() / "fifo.conf").string(), 4096), 4096),
              "station.conf is a FIFO, not a file: using the defaults");
    // The size in the message comes from the cap passed in, so 1024 reads as 1 kB.
    EXPECT_EQ(readProblemText("ports.conf",
                              readRegularFile((dir.path() / "big.conf").string(), 1024), 1024),
              "ports.conf is larger than 1 kB: using the defaults");
}

TEST(SafeFileTest, replacesAFileWholeAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const std::string path = (dir.path() / "Termivox153.dat").string();
    dir.write("Termivox153.dat", "old contents");
    // The length 9 counts the NUL in the middle; without it the string would end after "new".
    const FileWrite w = writeFileAtomically(path, std::string("new\0bytes", 9));
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(dir.read("Termivox153.dat"), std::string("new\0bytes", 9));
    // The folder must hold just the replaced file, so a temporary file left beside it would make
    // the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    const FileWrite secret = writeFileAtomically((dir.path() / "secret").string(), "pw", 0600);
    ASSERT_TRUE(secret.ok);
    // The mask leaves only the owner, group and other bits, which must be exactly 0600: nobody but
    // the owner may read the file.
    EXPECT_EQ(fs::status(dir.path() / "secret").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SafeFileTest, aFailedReplaceKeepsTheOldFileAndSaysWhy) {
    test::TempDir dir;
    // The target is a folder holding a file: the rename over it fails after the write.
    fs::create_directory(dir.path() / "station.conf");
    dir.write("station.conf/keep", "kept");
    const FileWrite w = writeFileAtomically((dir.path() / "station.conf").string(), "x");
    EXPECT_FALSE(w.ok);
    // The test asks only that some error is reported, without fixing which one a rename over a
    // filled folder gives.
    EXPECT_NE(w.error, 0);
    EXPECT_EQ(dir.read("station.conf/keep"), "kept");
    // The iterator does not descend, so the one entry is the target folder itself and the
    // temporary file must be gone after the failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // Here the parent folder does not exist, so there is nowhere to create a file and the system's
    // own error must come through.
    const FileWrite noFolder = writeFileAtomically((dir.path() / "gone" / "a.conf").string(), "x");
    EXPECT_FALSE(noFolder.ok);
    EXPECT_EQ(noFolder.error, ENOENT);
}

TEST(SafeFileTest, errorTextsAndCutLines) {
    EXPECT_EQ(fileErrorText(ENOSPC), "the disk is full");
    EXPECT_EQ(fileErrorText(EMFILE), "too many open files");
    EXPECT_EQ(fileErrorText(EROFS), "the file system is read-only");
    EXPECT_NE(fileErrorText(EACCES), fileErrorText(EROFS));

    EXPECT_EQ(cutForEventLine("short", 10), "short");
    // The limit applies to the kept part only; the note with the full length comes on top of it.
    // It counts bytes: "aé" takes 3, so a limit of 2 falls inside the "é" and only "a" is kept.
    const std::string cut = cutForEventLine(std::string(10'000'000, 'a'), 200);
    EXPECT_EQ(cut, std::string(200, 'a') + "... (10000000 characters)");
    // "é" is two bytes; a cut inside it backs up to its start.
    EXPECT_EQ(cutForEventLine("aé", 2), "a... (3 characters)");
}

}  // namespace
}  // namespace tvx
