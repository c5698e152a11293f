#pragma once
// Why the office could not store a workbook, in words a user acts on: the disk is full, the
// folder is gone, this user may not write there, or another program holds the file. The
// office itself reports a failed store only as an internal code; the reason is read from the
// target's file system after the failure.
//
// Plain functions of the file system; any thread.

#include <cstdint>
#include <string>

namespace tvx {

// What the file system says about storing `path` (an absolute path), checked in this order:
// the folder no longer exists; the file system is read-only; this user may not write in the
// folder, or may not write the file; less room is left than the workbook needs (its present
// size, at least `minimumRoom` bytes; the office writes the new file beside the old one
// before it replaces it); another program holds a lock on the file or has left its lock file
// beside it (".~lock.<name>#"). Empty when none of these is the case.
[[nodiscard]] std::string storeFailureReason(const std::string& path,
                                             std::uintmax_t minimumRoom = 64 * 1024);

// The line a failed store gives: the reason from storeFailureReason() when there is one,
// then the office's own text; only the office's text when the file system shows nothing.
// Line breaks in the office's text become blanks.
[[nodiscard]] std::string storeFailureText(const std::string& path, const std::string& officeText);

}  // namespace tvx
