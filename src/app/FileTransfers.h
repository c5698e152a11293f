#pragma once
// The Instrument file transfers: a relay-condition file sent to the selected Instrument, the
// relay-condition file fetched from it, and its temperature log file fetched from it. A text
// command puts the Instrument into transfer mode ("relayup\r\n" or "relaydown\r\n"), the
// file travels with XMODEM on the Instrument's COM port at the transfer settings (9600 baud,
// odd parity, 8 data bits, 1 stop bit), and "\r\n" returns the Instrument to normal.
//
// The commands work on the Instrument in slot SelectedInstrument, outside Acquisition only
// (they do nothing in Acquisition, during a scan, without an Instrument in the slot, or
// while a transfer runs). Their popups, dialog titles and order of events are the Instrument's
// procedure: the download command goes out before the "Will now attempt to download" popup and the
// port is set to the transfer settings only after that popup is closed.
//
// Beyond that procedure:
// - a failed or cancelled transfer is reported as such ("File upload failed: ..."), never
//   with "File upload finished." / "File download finished.";
// - a file to upload that cannot be read, or a folder that cannot take the download, gives a
//   message before anything is sent;
// - a download goes to a new file beside relayconditions.txt and replaces it only once the
//   whole file arrived, without the 0x1A padding of its last packet;
// - the transfer runs on a worker behind the runner's progress window, whose Cancel sends CAN;
// - after "\r\n" the port is opened again with the standard settings, so the Instrument's
//   other commands work on it without a new scan.
//
// User-interface thread only, except where a comment says otherwise.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/PortProvider.h"
#include "transfer/TransferRunner.h"

namespace tvx {

class Application;
class ComPort;

// The port settings of a transfer: 9600 baud, parity code 1 (odd), 8 data bits, 1 stop bit,
// 256-byte queues.
inline constexpr PortSettings kTransferPortSettings{9600, 1, 8, 1, 256, 256};

// A short text for the result of a transfer, for the popups and the event log:
// "the Instrument did not answer in time", ...
[[nodiscard]] std::string transferResultText(XModemResult result);

class FileTransfers {
  public:
    explicit FileTransfers(Application& app);
    // Ends a running transfer (cancel, then wait for its worker).
    ~FileTransfers();
    FileTransfers(const FileTransfers&) = delete;
    FileTransfers& operator=(const FileTransfers&) = delete;

    // The three commands. Each returns the XMODEM result (Ok when the file moved, also when
    // the user chose nothing), FileError when the chosen file or folder cannot be used, and
    // Ok without doing anything when the command is not available.
    XModemResult UploadKSVRelayConditionFile();
    XModemResult DownloadKSVRelayConditionFile();
    XModemResult DownloadKSVTemperatureLogFile();

    // True when the commands may run now: outside Acquisition and scans, with an Instrument
    // in the selected slot, and no transfer running.
    [[nodiscard]] bool available() const;
    [[nodiscard]] bool running() const { return m_running; }
    // True while a running transfer has been asked to stop. Thread-safe.
    [[nodiscard]] bool cancelRequested() const;
    // The result of the last transfer.
    [[nodiscard]] XModemResult lastResult() const { return m_lastResult; }

    // Asks a running transfer to stop (its peer gets CAN) and waits until its worker has
    // ended; the command itself finishes when its runner returns. Harmless when none runs.
    void cancelAndWait();

    // The runner that shows the progress; null goes back to a plain worker thread. Not owned.
    void setRunner(TransferRunner* runner) { m_runner = runner != nullptr ? runner : &m_thread; }

  private:
    struct DownloadTexts {
        const char* noticeTitle;  // the popup before the folder dialog
        const char* noticeText;
        const char* folderTitle;    // the folder dialog
        const char* what;           // for the event log
        std::string progressTitle;  // for the progress window, before the Instrument number
    };

    // The selected slot's COM port when the commands may run.
    [[nodiscard]] std::optional<int> targetPort() const;
    XModemResult download(const DownloadTexts& texts);
    // Runs `work` on the port of COM `com` through the runner, with the busy cursor.
    XModemResult transfer(int com, const std::string& title,
                          const std::function<XModemResult(ComPort&, XModemProgress&)>& work);
    void sendText(int com, const std::string& text);
    // "\r\n" to the Instrument, then the standard settings again.
    void finish(int com);
    // The event line and the closing popup of a transfer.
    void report(const std::string& what, int slot, const std::string& path, XModemResult result,
                const char* finished, const char* failed);

    Application& m_app;
    ThreadTransferRunner m_thread;
    TransferRunner* m_runner = &m_thread;
    bool m_running = false;
    XModemResult m_lastResult = XModemResult::Ok;

    // The running transfer, shared with its worker.
    mutable std::mutex m_mutex;
    std::condition_variable m_workerEnded;
    XModemProgress* m_progress = nullptr;  // guarded by m_mutex
    bool m_workerRunning = false;          // guarded by m_mutex
};

}  // namespace tvx
