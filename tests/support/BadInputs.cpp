/*
 * Puts a file-system object that is not a regular file at a path and supplies the wording for it.
 * Placing clears the path first, then creates the object, and any failure ends in one exception
 * that names the kind and the path.
 */
#include "BadInputs.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace tvx::test {

const char* badInputKind(BadInput input) {
    switch (input) {
        case BadInput::Fifo: return "a FIFO";
        case BadInput::Folder: return "a directory";
        case BadInput::DevZeroLink: return "a device";
        case BadInput::Socket: return "a socket";
    }
    return "";
}

const char* badInputName(BadInput input) {
    switch (input) {
        case BadInput::Fifo: return "FIFO";
        case BadInput::Folder: return "folder";
        case BadInput::DevZeroLink: return "link to /dev/zero";
        case BadInput::Socket: return "socket";
    }
    return "";
}

void placeBadInput(const std::string& path, BadInput input) {
    std::error_code ec;
    // The error is not checked here, because whatever is left at the path makes the creation below
    // fail. An old link is removed itself, not its target.
    std::filesystem::remove_all(path, ec);
    bool ok = false;
    switch (input) {
        case BadInput::Fifo: ok = ::mkfifo(path.c_str(), 0600) == 0; break;
        case BadInput::Folder: ok = std::filesystem::create_directory(path, ec); break;
        case BadInput::DevZeroLink: ok = ::symlink("/dev/zero", path.c_str()) == 0; break;
        case BadInput::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The path needs room for its terminating zero as well; one that is too long leaves ok
            // false and so throws.
            if (path.size() >= sizeof address.sun_path) break;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            // Close-on-exec keeps programs the test starts from inheriting the listening socket.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd, 1) == 0;
            break;  // the descriptor stays open: the socket is there for the test's life
        }
    }
    if (!ok) throw std::runtime_error("cannot place a " + std::string(badInputName(input)) + " at " + path);
}

}  // namespace tvx::test
