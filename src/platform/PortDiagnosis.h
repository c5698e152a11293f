#pragma once
// Finding out why a serial device that exists cannot be opened: the user lacks the
// permission (and which group would give it), another program holds it (and which one,
// where /proc shows it), or another error of the system. Plain functions of the operating
// system's state; thread-safe, they only read /proc, /etc/group and the device's status.

#include <string>

#include "platform/PortProvider.h"

namespace tvx {

// What an open of `path` that failed with `errnoValue` (from open(), flock() or the
// terminal set-up) means for the user. kind None for the errors of a device that is not
// there (ENOENT, ENXIO, ENODEV, EIO, ENOTDIR): such a port is simply absent.
[[nodiscard]] PortOpenProblem diagnoseOpenFailure(const std::string& path, int errnoValue);

// The process, other than this one, that has `path` open (compared by the device it
// resolves to): its program name (/proc/<pid>/comm) and process id; pid 0 when none is
// visible. Reads /proc/<pid>/fd of every process this user may look into.
struct DeviceHolder {
    std::string program;
    int pid = 0;
};
[[nodiscard]] DeviceHolder findDeviceHolder(const std::string& path);

}  // namespace tvx
