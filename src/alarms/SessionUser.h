#pragma once
// The user name of the desktop session that runs the program: who acknowledges an alarm.

#include <string>

namespace tvx {

// The login name of the process's user (the password database), else $USER, else
// "uid <n>".
[[nodiscard]] std::string sessionUserName();

}  // namespace tvx
