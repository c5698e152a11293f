// The broker password of a headless station read from a file: which files are refused
// and why, what is read from the others, and which file is read (the named one, else
// systemd's credential, else the desktop's store is asked).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "TempDir.h"
#include "publish/PasswordFileSecretStore.h"

namespace tvx {
namespace {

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
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const PasswordFileContent read = readPasswordFile(path);
        EXPECT_EQ(read.password, c.password);
        if (c.password) {
            EXPECT_EQ(read.error, "");
        } else {
            EXPECT_EQ(read.error.rfind("the password file " + path + " ", 0), 0u) << read.error;
            EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
            EXPECT_EQ(read.error.find("pw"), std::string::npos) << read.error;
        }
    }

    // A folder, a FIFO (opened without waiting for a writer) and a missing file.
    const std::string folder = (dir.path() / "folder").string();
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

TEST(PasswordFileTest, theNamedFileComesFirstThenTheCredentialThenTheDesktop) {
    test::TempDir named;
    test::TempDir credentials;
    test::TempDir noCredential;
    named.write("pw", "named\n");
    credentials.write(kPasswordCredentialName, "credential");
    for (const auto* dir : {&named, &credentials}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir->path()))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read);
    }
    const std::string namedFile = (named.path() / "pw").string();
    struct Case {
        const char* variable;
        std::string directory;
        std::string path;
        std::string answer;
    };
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
        EXPECT_EQ(desktop.asked.size(), c.path.empty() ? 1u : 0u);
    }
}

}  // namespace
}  // namespace tvx
