/*
 * Starts an office process with posix_spawn, follows it through waitpid and /proc, and stops it
 * with signals. start() settles the program, profile and arguments, and spawn() runs them;
 * pollLocked() reaps the child and may call spawn() again with the same stored arguments. The
 * office is known by two marks, the child's process id and the pipe name on its command line,
 * because the process that serves the pipe need not be the child. The public instance methods take
 * m_mutex, while spawn() and pollLocked() expect it to be held.
 */
#include "office/OfficeProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "model/SpreadsheetClient.h"
#include "platform/SafeFile.h"

extern char** environ;

namespace tvx {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRestartExitCode = 81;
constexpr std::chrono::milliseconds kPollStep{50};
constexpr std::chrono::milliseconds kTermGrace{2000};

// Passed to the office by start() and compared as a whole argument by findByPipe(), so both must
// build it here; one differing character would hide a running office from the search.
std::string acceptArgument(const std::string& pipeName) {
    return "--accept=pipe,name=" + pipeName + ";urp;";
}

std::string profileItems(const OfficeProcess::Options& options) {
    std::string items =
        "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"UseLocking\" "
        "oor:op=\"fuse\"><value>false</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop "
        "oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\"><value>false</value></prop></item>\n";
    if (!options.locale.empty()) {
        items +=
            "<item oor:path=\"/org.openoffice.Setup/L10N\"><prop "
            "oor:name=\"ooSetupSystemLocale\" oor:op=\"fuse\"><value>" +
            options.locale + "</value></prop></item>\n";
    }
    return items;
}

}  // namespace

OfficeProcess::~OfficeProcess() {
    std::lock_guard lock(m_mutex);
    if (m_pid > 0) waitpid(m_pid, nullptr, WNOHANG);
}

std::string OfficeProcess::fileUrl(const std::string& absolutePath) {
    static const char* kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolutePath) {
        if (std::isalnum(c) != 0 || std::strchr("-._~/", c) != nullptr) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0x0F];
        }
    }
    return url;
}

int OfficeProcess::prepareProfile(const Options& options) {
    std::error_code ec;
    const std::filesystem::path user = std::filesystem::path(options.profileDir) / "user";
    std::filesystem::create_directories(user, ec);
    if (!std::filesystem::is_directory(user, ec)) return -1;
    const std::filesystem::path file = user / "registrymodifications.xcu";
    std::string content;
    if (FileRead read = readRegularFile(file.string(), 16 * 1024 * 1024);
        read.status == FileReadStatus::Ok) {
        content = std::move(read.data);
    }
    // An entry for UseLocking marks the profile as prepared, whatever its value, and the file is
    // then left alone; a locale given later does not reach such a profile.
    if (content.find("oor:name=\"UseLocking\"") != std::string::npos) return 0;
    const std::string items = profileItems(options);
    const std::size_t end = content.rfind("</oor:items>");
    // No closing tag, as with a missing file, means a whole new document; otherwise the items go
    // in just before the last closing tag, so settings already stored there stay.
    if (end == std::string::npos) {
        content =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
            "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
            items + "</oor:items>\n";
    } else {
        content.insert(end, items);
    }
    return writeFileAtomically(file.string(), content, 0644).ok ? 0 : -1;
}

pid_t OfficeProcess::findByPipe(const std::string& pipeName) {
    const std::string wanted = acceptArgument(pipeName);
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    pid_t found = 0;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || st.st_uid != getuid()) continue;
        std::ifstream in(dir + "/cmdline", std::ios::binary);
        std::string arg;
        bool match = false;
        // The kernel separates the arguments in cmdline with NUL bytes. Comparing whole arguments
        // keeps pipe "a" from matching an office that serves "ab".
        while (std::getline(in, arg, '\0')) {
            if (arg == wanted) {
                match = true;
                break;
            }
        }
        if (!match) continue;
        // A zombie keeps its command line no longer; a stopped or running one does.
        found = static_cast<pid_t>(pid);
        break;
    }
    closedir(proc);
    return found;
}

int OfficeProcess::start(const std::string& path, const Options& options) {
    std::lock_guard lock(m_mutex);
    // Reuse needs the same pipe name, as the caller will connect through the one in its options.
    // pollLocked() may restart the office on the way, which counts as running.
    if (m_pid > 0 && pollLocked() && m_pipeName == options.pipeName) return 0;

    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? kLaunchNotFound : kLaunchFailed;
    }
    if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) return kLaunchFailed;

    // The launcher script: start the office beside it instead.
    std::string program = path;
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    // The name is tested after links are resolved, so a link of another name to the script is
    // recognised too. Without an executable soffice.bin beside it, the given path is started as it
    // is.
    if (!ec && resolved.filename() == "soffice") {
        const std::filesystem::path bin = resolved.parent_path() / "soffice.bin";
        if (access(bin.c_str(), X_OK) == 0) program = bin.string();
    }
    if (prepareProfile(options) != 0) return kLaunchFailed;

    m_program = program;
    m_pipeName = options.pipeName;
    m_outputFile = (std::filesystem::path(options.profileDir) / "office-output.log").string();
    m_args = {program,
              "-env:UserInstallation=" +
                  fileUrl(std::filesystem::absolute(options.profileDir, ec).string()),
              acceptArgument(options.pipeName),
              "--norestore",
              "--nologo",
              "--nodefault"};
    if (options.headless) m_args.emplace_back("--headless");
    m_restarted = false;
    return spawn();
}

int OfficeProcess::spawn() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, "SAL_ENABLE_FILE_LOCKING=", 24) != 0) env.emplace_back(*e);
    }
    // What the launcher script sets: the office locks the files it has open.
    env.emplace_back("SAL_ENABLE_FILE_LOCKING=1");
    // The pointers are collected only once env is complete: growing the vector moves its strings
    // and could leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& a : m_args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // No input from the terminal, and the office's own messages go to a file in its profile:
    // an office that outlives the program (killed, crashed) must not hold the program's
    // output open (a terminal pipe, a test runner waiting for end of output).
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // (A restart adds to what the first start wrote.)
    posix_spawn_file_actions_addopen(&files, 1, m_outputFile.c_str(),
                                     O_WRONLY | O_CREAT | (m_restarted ? O_APPEND : O_TRUNC), 0600);
    // File actions run in the order they were added: descriptor 1 must be the log file before 2
    // becomes a copy of it.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // Nothing of ours (serial ports, their locks) stays open in the office.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: Ctrl+C in a terminal stops the program, which then closes the
    // workbook in order; the office must not die first.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int r =
        posix_spawn(&pid, m_program.c_str(), &files, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (r != 0) {
        m_pid = 0;
        return r == ENOENT ? kLaunchNotFound : kLaunchFailed;
    }
    m_pid = pid;
    return 0;
}

bool OfficeProcess::pollLocked() {
    if (m_pid > 0) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == 0) return true;
        // Once reaped, the id may be given to another process, so it is forgotten before end()
        // could signal it.
        m_pid = 0;
        // Only the first exit with the restart code after a start() is answered with a new spawn;
        // m_restarted prevents an endless loop.
        if (r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == kRestartExitCode && !m_restarted) {
            m_restarted = true;
            return spawn() == 0;
        }
    }
    // The office it handed over to, when one with our pipe was running already.
    return !m_pipeName.empty() && findByPipe(m_pipeName) != 0;
}

bool OfficeProcess::poll() {
    std::lock_guard lock(m_mutex);
    return pollLocked();
}

bool OfficeProcess::waitExit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        {
            // The lock covers one check at a time, so other calls get in during the sleep. A limit
            // of zero still checks once.
            std::lock_guard lock(m_mutex);
            if (!pollLocked()) return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

void OfficeProcess::end(std::chrono::milliseconds grace) {
    if (waitExit(grace)) return;
    // Each signal is followed by up to kTermGrace of waiting, so a grace of 5000 ms makes about 9
    // seconds at worst (5000 + 2 * 2000).
    for (int sig : {SIGTERM, SIGKILL}) {
        {
            std::lock_guard lock(m_mutex);
            // Under the lock no other call on this object can reap the child between the test and
            // the signal, so the id still belongs to it.
            if (m_pid > 0) kill(m_pid, sig);
            if (!m_pipeName.empty()) {
                if (const pid_t office = findByPipe(m_pipeName); office > 0) kill(office, sig);
            }
        }
        if (waitExit(kTermGrace)) return;
    }
}

}  // namespace tvx
