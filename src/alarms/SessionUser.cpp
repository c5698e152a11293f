/*
 * Looks in up to three places and treats an empty name as missing, so the result is never empty.
 */
#include "alarms/SessionUser.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tvx {

std::string sessionUserName() {
    passwd entry{};
    passwd* found = nullptr;
    // Holds the strings that the entry points to, so it must live until the name is copied into
    // the result.
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0')
        return found->pw_name;
    if (const char* user = std::getenv("USER"); user != nullptr && user[0] != '\0') return user;
    return "uid " + std::to_string(getuid());
}

}  // namespace tvx
