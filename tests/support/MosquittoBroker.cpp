/*
 * Writes a configuration file, spawns mosquitto on it and polls the port until a connection
 * succeeds. The port is chosen once, in the constructor, so that a start() after a stop() comes
 * back where clients expect it. m_pid is positive while there is a process to end, and both stop()
 * and the destructor rely on that.
 */
#include "MosquittoBroker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tvx::test {

namespace {

using namespace std::chrono_literals;

// A plain TCP connect, closed at once; it shows that the listener is up without speaking MQTT.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& logFile) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!logFile.empty()) {
        // O_APPEND keeps the log of earlier runs, so log() after a restart shows them all.
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Must come after the open above, as it copies the descriptor 1 that was just redirected.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    // Unlike ChildProcess, this searches PATH, so a bare "mosquitto" is enough.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

// Binds to port 0, for which the system picks a free port, and reads the choice back. The port is
// not reserved once the socket is closed. Gives 0 when the bind fails.
int freeLocalPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

bool runProgram(const std::vector<std::string>& args) {
    const pid_t pid = spawn(args, "/dev/null");
    if (pid < 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An end by a signal counts as a failure too, since there is no exit code then.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

MosquittoBroker::MosquittoBroker(std::filesystem::path folder, Options options)
    : m_folder(std::move(folder)), m_options(std::move(options)), m_port(freeLocalPort()) {}

MosquittoBroker::~MosquittoBroker() {
    stop(SIGKILL);
}

bool MosquittoBroker::start() {
    if (m_pid > 0) return true;
    const std::string conf = (m_folder / "mosquitto.conf").string();
    {
        // The inner block closes the stream, so the whole text is in the file before the broker
        // reads it.
        std::ofstream out(conf);
        out << "listener " << m_port << " 127.0.0.1\n";
        // Run as whoever runs the test, also as root, so the test's folder stays readable.
        out << "user " << (::getuid() == 0 ? "root" : "mosquitto") << "\n";
        out << "allow_anonymous " << (m_options.passwordFile.empty() ? "true" : "false") << "\n";
        if (!m_options.passwordFile.empty())
            out << "password_file " << m_options.passwordFile << "\n";
        if (!m_options.certFile.empty()) {
            out << "certfile " << m_options.certFile << "\nkeyfile " << m_options.keyFile << "\n";
        }
        if (m_options.persistence) {
            out << "persistence true\npersistence_location " << m_folder.string() << "/\n";
        }
    }
    m_pid = spawn({"mosquitto", "-c", conf}, (m_folder / "mosquitto.log").string());
    if (m_pid < 0) return false;
    // 100 tries with 50 ms between them give the broker about 5 seconds.
    for (int i = 0; i < 100; ++i) {
        if (accepts(m_port)) return true;
        int status = 0;
        // A broker that ended early, for example over its configuration, is reaped here. Clearing
        // m_pid keeps stop() from signalling a process that is gone.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    // The process may still be running here; m_pid is kept so that stop() or the destructor ends
    // it.
    return false;
}

void MosquittoBroker::stop(int signal) {
    if (m_pid <= 0) return;
    ::kill(m_pid, signal);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string MosquittoBroker::log() const {
    std::ifstream in(m_folder / "mosquitto.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tvx::test
