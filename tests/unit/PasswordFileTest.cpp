// The broker password of a headless station read from a file: which files are refused
// and why, what is read from the others, and which file is read (the named one, else
// systemd's credential, else the desktop's store is asked).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "TempDir.h"
#include "publish/PasswordFileSecretStore.h"

namespace tvx {
namespace {

// Stands in for the desktop's store. It calls `done` before returning, so a test can look at the
// answer right after the call, and `asked` shows whether the request got this far at all.
class RecordingStore final : public SecretStore {
  public:
    void read(const std::string& key, ReadDone done) override {
        asked.push_back(key);
        done(std::optional<std::string>("from the desktop"), {});
    }
    void write(const std::string&, const std::string&, WriteDone done) override { done({}); }
    void remove(const std::string&, WriteDone done) override { done({}); }
    std::vector<std::string> asked;
};

TEST(PasswordFileTest, onlyARegularFileOfItsOwnerAloneGivesAPassword) {
    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        std::optional<std::string> password;
        const char* error;
    };
    // `error` is only a part of the message, and is empty where the file is accepted. One line end
    // is taken off, be it "\n" or "\r\n", but blanks belong to the password: "pw with spaces "
    // keeps its last one. A file holding nothing but a line end counts as empty, and 70 KiB is
    // over the limit of 64.
    const Case cases[] = {
        {"line", "Tr4nsf0rmer!pw\n", 0600, "Tr4nsf0rmer!pw", ""},
        {"bare", "pw with spaces ", 0400, "pw with spaces ", ""},
        {"crlf", "pw\r\n", 0600, "pw", ""},
        {"group-readable", "pw\n", 0640, std::nullopt,
         "is refused: its group or others may use it (mode 0640)"},
        {"world-readable", "pw\n", 0604, std::nullopt, "(mode 0604); it must be 0600 or 0400"},
        {"group-writable", "pw\n", 0620, std::nullopt, "(mode 0620)"},
        {"empty", "", 0600, std::nullopt, "is empty"},
        {"newline only", "\n", 0600, std::nullopt, "is empty"},
        {"huge", std::string(70 * 1024, 'x'), 0600, std::nullopt, "larger than 64 KiB"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / c.name).string();
        dir.write(c.name, c.content);
        // The mode is set after writing, since a 0400 file could not be written by its owner, and
        // explicitly, since the process's umask does not affect chmod.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const PasswordFileContent read = readPasswordFile(path);
        EXPECT_EQ(read.password, c.password);
        if (c.password) {
            EXPECT_EQ(read.error, "");
        } else {
            // `rfind` with position 0 tests for a prefix: a message begins by naming the file it
            // is about.
            EXPECT_EQ(read.error.rfind("the password file " + path + " ", 0), 0u) << read.error;
            EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
            // The files refused for their mode contain "pw", so this shows that the message does
            // not quote the content.
            EXPECT_EQ(read.error.find("pw"), std::string::npos) << read.error;
        }
    }

    // A folder, a FIFO (opened without waiting for a writer) and a missing file.
    const std::string folder = (dir.path() / "folder").string();
    // The folder and the FIFO get private modes, so their kind is the only ground left for
    // refusing them.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& [path, error] : std::map<std::string, std::string>{
             {folder, "is refused: not a regular file"},
             {fifo, "is refused: not a regular file"},
             {(dir.path() / "missing").string(), "cannot be read: No such file or directory"}}) {
        const PasswordFileContent read = readPasswordFile(path);
        EXPECT_FALSE(read.password.has_value()) << path;
        EXPECT_EQ(read.error, "the password file " + path + " " + error);
    }
}

// An access ACL in the kernel's attribute form: tag, permissions, id (little-endian).
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};
// Only kUser and kGroup entries name somebody by id; the others carry kNoId. kMask limits what the
// named entries and the owning group can really do.
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08,
                        kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xffffffff;

int setAccessAcl(const std::string& path, const std::vector<AclEntry>& entries) {
    // The attribute begins with the format's version, 2, as a 32-bit little-endian number; the
    // entries follow without padding.
    std::vector<unsigned char> value{2, 0, 0, 0};
    for (const AclEntry& e : entries) {
        // Low byte first, independent of the machine's byte order. An entry {kUser, 4, 1000}
        // becomes 02 00 04 00 e8 03 00 00, eight bytes in all.
        for (const unsigned v : {unsigned(e.tag), unsigned(e.perm)}) {
            value.push_back(v & 0xff);
            value.push_back((v >> 8) & 0xff);
        }
        for (int shift = 0; shift < 32; shift += 8) value.push_back((e.id >> shift) & 0xff);
    }
    // Returns 0, or -1 with the reason in `errno`, which the caller must read before another call
    // changes it.
    return ::setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0);
}

// systemd's credentials: a 0400 file of root with an entry letting the service's user read
// it (st_mode then shows the mask as the group's bits, 0440). Only such an entry for this
// user keeps the file private.
TEST(PasswordFileTest, anAclThatAddsThisUserAloneKeepsTheFilePrivate) {
    const std::uint32_t me = ::geteuid();
    // Any id will do as long as it is not this user's; no account with it has to exist.
    const std::uint32_t other = me + 4242;
    struct Case {
        const char* name;
        std::vector<AclEntry> acl;
        bool accepted;
    };
    // All four carry a mask of 4, so `stat` shows 0440 for each and the mode cannot tell them
    // apart; only the entries can. The third has the right user entry and is still refused,
    // because the owning group may read too.
    const Case cases[] = {
        {"credential",
         {{kUserObj, 4, kNoId},
          {kUser, 4, me},
          {kGroupObj, 0, kNoId},
          {kMask, 4, kNoId},
          {kOther, 0, kNoId}},
         true},
        {"another user",
         {{kUserObj, 4, kNoId},
          {kUser, 4, other},
          {kGroupObj, 0, kNoId},
          {kMask, 4, kNoId},
          {kOther, 0, kNoId}},
         false},
        {"owning group",
         {{kUserObj, 4, kNoId},
          {kUser, 4, me},
          {kGroupObj, 4, kNoId},
          {kMask, 4, kNoId},
          {kOther, 0, kNoId}},
         false},
        {"another group",
         {{kUserObj, 4, kNoId},
          {kGroupObj, 0, kNoId},
          {kGroup, 4, other},
          {kMask, 4, kNoId},
          {kOther, 0, kNoId}},
         false},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / c.name).string();
        dir.write(c.name, "pw\n");
        // Before the ACL, not after: on a file that has one, chmod changes the mask entry instead
        // of the owning group's.
        ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
        if (setAccessAcl(path, c.acl) != 0) {
            // Some file systems have no ACLs; that says nothing about the code under test, so the
            // test is skipped there. Any other error fails it.
            if (errno == ENOTSUP) GTEST_SKIP() << "no ACLs on this file system";
            FAIL() << "setxattr: " << std::strerror(errno);
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Makes sure the ACL took effect. Otherwise the file would still be plain 0400 and be
        // accepted for the wrong reason.
        ASSERT_EQ(st.st_mode & 0777, 0440u);
        const PasswordFileContent read = readPasswordFile(path);
        EXPECT_EQ(read.password.has_value(), c.accepted) << read.error;
        if (!c.accepted) {
            EXPECT_NE(read.error.find("(mode 0440)"), std::string::npos) << read.error;
        }
    }
}

TEST(PasswordFileTest, theNamedFileComesFirstThenTheCredentialThenTheDesktop) {
    test::TempDir named;
    test::TempDir credentials;
    test::TempDir noCredential;
    named.write("pw", "named\n");
    credentials.write(kPasswordCredentialName, "credential");
    for (const auto* dir : {&named, &credentials}) {
        // Leaves each file at 0400. With the mode it was created with it could be refused, and the
        // order of the sources would not be tested.
        for (const auto& entry : std::filesystem::directory_iterator(dir->path()))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read);
    }
    // A named variable because the first case keeps a pointer into it, which must stay valid
    // through the loop.
    const std::string namedFile = (named.path() / "pw").string();
    struct Case {
        const char* variable;
        std::string directory;
        std::string path;
        std::string answer;
    };
    // An empty variable counts as one not set: both go on to the credential. A credentials
    // directory without the file gives an empty path, the same as no directory at all, and then
    // the desktop answers.
    const Case cases[] = {
        {namedFile.c_str(), credentials.path().string(), namedFile, "named"},
        {"", credentials.path().string(), credentials.folder() + kPasswordCredentialName,
         "credential"},
        {nullptr, credentials.path().string(), credentials.folder() + kPasswordCredentialName,
         "credential"},
        {nullptr, noCredential.path().string(), "", "from the desktop"},
        {nullptr, "", "", "from the desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingStore desktop;
        PasswordFileSecretStore store(desktop, c.variable,
                                      c.directory.empty() ? nullptr : c.directory.c_str());
        EXPECT_EQ(store.path(), c.path);
        std::optional<std::string> answer;
        store.read("mqtt:station@broker:1883",
                   [&](std::optional<std::string> s, std::string) { answer = std::move(s); });
        EXPECT_EQ(answer, c.answer);
        // The desktop is asked exactly once if no file was chosen, and not at all if one was, even
        // though it would have had an answer.
        EXPECT_EQ(desktop.asked.size(), c.path.empty() ? 1u : 0u);
    }
}

}  // namespace
}  // namespace tvx
