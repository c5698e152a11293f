#pragma once
// The LibreOffice instance that the spreadsheet log starts: its own profile under the data
// folder (so the user's own LibreOffice and its documents are never touched), a private
// pipe for the UNO connection, and the process management around it.
//
// LibreOffice's launcher script (`soffice`) starts a helper that starts `soffice.bin`; a
// signal to the script's process never reaches the office. So when the path names that
// script (or a link to it), `soffice.bin` beside it is started directly, with what the
// script would set. A fresh profile makes `soffice.bin` exit once with code 81, expecting
// a restart; poll() does that restart.

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace tvx {

class OfficeProcess {
  public:
    struct Options {
        // The office's profile folder, created when missing. Document locking is turned
        // off in it: a stale lock file of a crashed run must not stop the log behind a
        // "document in use" question. The office's own output goes to office-output.log
        // there.
        std::string profileDir;
        // The name of the pipe the office accepts UNO connections on.
        std::string pipeName;
        // No window (tests, servers).
        bool headless = false;
        // The office's locale ("de-DE"); empty for the system's.
        std::string locale;
    };

    OfficeProcess() = default;
    // Leaves a running office running (it is told to quit through UNO); only reaps.
    ~OfficeProcess();
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // Starts the program at `path`. 0; kLaunchNotFound when there is no file there;
    // kLaunchFailed when it cannot be started (not a program, no permission, no profile).
    // An office this object started that still runs is reused, not started twice.
    int start(const std::string& path, const Options& options);

    // Reaps the started process if it ended; restarts it once when it asked for a restart.
    // True while it (or the office it handed over to) runs.
    bool poll();

    // Waits up to `grace` for the office to end by itself, then ends it: SIGTERM, and
    // SIGKILL a moment later. Covers the started process and the office serving the pipe.
    void end(std::chrono::milliseconds grace);

    // Waits up to `limit` for the started process to end. True when it has.
    bool waitExit(std::chrono::milliseconds limit);

    // The process of this user whose command line accepts UNO on `pipeName`; 0 if none.
    [[nodiscard]] static pid_t findByPipe(const std::string& pipeName);

    // Writes the profile settings the log relies on (see Options). 0, or -1 on failure.
    static int prepareProfile(const Options& options);

    // A file URL for an absolute path, with the characters a URL cannot hold escaped.
    [[nodiscard]] static std::string fileUrl(const std::string& absolutePath);

  private:
    int spawn();
    bool pollLocked();

    std::mutex m_mutex;
    pid_t m_pid = 0;
    bool m_restarted = false;
    std::string m_program;
    std::vector<std::string> m_args;
    std::string m_pipeName;
    std::string m_outputFile;
};

}  // namespace tvx
