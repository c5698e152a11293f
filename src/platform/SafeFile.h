#pragma once
// Reading and writing the station's own files so that a bad file cannot hang or exhaust
// the program and a crash or a full disk cannot leave a file half written.

#include <cstddef>
#include <string>
#include <string_view>

namespace tvx {

enum class FileReadStatus {
    Ok,
    Missing,     // no such file (ENOENT)
    NotRegular,  // a FIFO, device, socket or directory
    TooLarge,    // larger than the cap the caller gave
    Unreadable,  // any other open or read error (permission, EMFILE, EIO, ...)
};

struct FileRead {
    FileReadStatus status = FileReadStatus::Missing;
    std::string data;  // the whole file when status is Ok
    int error = 0;     // errno for Missing and Unreadable
    std::string kind;  // for NotRegular: "a FIFO", "a device", "a socket", "a directory"
};

// Reads `path` whole when it is a regular file of at most `maxBytes` bytes. The file is
// opened without blocking (a FIFO never waits for a writer) and links are followed, so a
// link to /dev/zero is a device. Thread-safe.
[[nodiscard]] FileRead readRegularFile(const std::string& path, std::size_t maxBytes);

// One event line for a read that did not give the file: "<label> is a FIFO, not a file:
// using the defaults", "<label> is larger than 1 MB: ...", "<label> cannot be read (...)".
// Empty for Ok and Missing, which callers treat as they always have.
[[nodiscard]] std::string readProblemText(std::string_view label, const FileRead& read,
                                          std::size_t maxBytes);

struct FileWrite {
    bool ok = false;
    int error = 0;  // errno of the step that failed
};

// Replaces `path` with `data`: a temporary file in the same folder is written, synced and
// renamed over the old one, then the folder is synced. On any failure the old file is left
// exactly as it was and the temporary file is removed. `mode` is the new file's permission
// bits before the umask. Thread-safe.
[[nodiscard]] FileWrite writeFileAtomically(const std::string& path, std::string_view data,
                                            unsigned mode = 0666);

// Moves a damaged file out of the way under "<path>.bad-YYYYMMDD-HHMMSS" (local time; "-2",
// "-3" ... appended when that name is taken), so that it can be looked at later and the
// next save does not replace it. Returns the new file name (without its folder), or "" when
// it could not be moved (the reason in `error` when given). Thread-safe.
[[nodiscard]] std::string setAsideFile(const std::string& path, int* error = nullptr);

// Removes the temporary files that writeFileAtomically() leaves behind when the process is
// killed in the middle of a save ("<name>.tmp-<pid>-<n>" in `folder`). Only for a folder no
// other process is saving in (its owner holds the folder's lock). Returns how many went.
int removeStaleTemporaryFiles(const std::string& folder);

// 0 when a new file can be created in `folder` ("" is the working directory), else the
// errno that creating one gave (EROFS, EACCES, ...). Leaves nothing behind. Thread-safe.
[[nodiscard]] int folderWriteError(const std::string& folder);

// A short reason for an errno as the event lines give it: "the disk is full", "too many
// open files", "the file system is read-only", "permission denied", or strerror's text.
[[nodiscard]] std::string fileErrorText(int error);

// `text` cut to at most `maxChars` bytes, on a UTF-8 boundary, with "..." and the full
// length appended when cut. Event lines use it for values read from outside.
[[nodiscard]] std::string cutForEventLine(std::string_view text, std::size_t maxChars = 200);

}  // namespace tvx
