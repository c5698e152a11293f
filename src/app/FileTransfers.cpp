/*
 * Carries relay-condition and log files between the disk and the selected Instrument's COM port.
 * Each command first settles the port and the file or folder with the user, then sends a text
 * command, lets transfer run the XMODEM exchange through the runner, and ends with report and
 * finish. Two states are kept apart: m_running spans the command on the user-interface thread up
 * to the reopened port, while m_progress and m_workerRunning cover the worker alone. Those two are
 * shared between threads under m_mutex, and cancelAndWait uses them to stop the exchange and wait
 * for its end.
 */
#include "app/FileTransfers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/Application.h"
#include "platform/SafeFile.h"
#include "transfer/XModem.h"

namespace tvx {

namespace {

constexpr const char* kMessage = "Message";
// Both downloads save under this name, the temperature log included, because they share one path
// through download.
constexpr const char* kDownloadedName = "relayconditions.txt";

// Reads the whole file at `path`. False with the reason in `error` when it cannot.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
    // An Instrument's relay file is a few kilobytes; a FIFO or a device is never waited on.
    constexpr std::size_t kLargest = 16 * 1024 * 1024;
    // The limit is 16 * 1024 * 1024 = 16777216 bytes, the "16 MB" of the TooLarge message; change
    // the two together.
    FileRead read = readRegularFile(path, kLargest);
    switch (read.status) {
        case FileReadStatus::Ok:
            data.assign(read.data.begin(), read.data.end());
            return true;
        case FileReadStatus::Missing: error = "it does not exist"; break;
        case FileReadStatus::NotRegular: error = "it is not a file"; break;
        case FileReadStatus::TooLarge: error = "it is larger than 16 MB"; break;
        case FileReadStatus::Unreadable: error = fileErrorText(read.error); break;
    }
    return false;
}

// True when a new file can be created in `folder`; else the reason in `error`.
bool folderTakesFiles(const std::string& folder, std::string& error) {
    // With an error_code the check does not throw: a missing folder or a failed lookup gives false
    // and ends in the same message as a plain file.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        error = "it is not a folder";
        return false;
    }
    // mkstemp overwrites the six X in place, so the name has to be a writable string, and
    // afterwards it holds the real name that unlink needs. The unique name keeps the probe from
    // touching a file already in the folder.
    std::string probe = (std::filesystem::path(folder) / ".termivox-probe-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        // errno is read at once, before another call can change it.
        error = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace

std::string transferResultText(XModemResult result) {
    // A time-out and a port error are put as the transfer popups have them; every other
    // result as the XMODEM layer words it.
    switch (result) {
        case XModemResult::TimedOut:
            return "the Instrument did not answer in time";
        case XModemResult::PortError:
            return "the COM port could not be used";
        default:
            return xmodemResultText(result);
    }
}

FileTransfers::FileTransfers(Application& app) : m_app(app) {}

// The worker locks m_mutex and signals m_workerEnded when it ends, so these members must outlive
// it.
FileTransfers::~FileTransfers() {
    cancelAndWait();
}

bool FileTransfers::available() const {
    return !m_running && targetPort().has_value();
}

std::optional<int> FileTransfers::targetPort() const {
    // A scan owns the ports and the records until its end is handed over.
    if (m_app.operatingMode() != OperatingMode::Configuration || m_app.scanInProgress())
        return std::nullopt;
    // The slot counts from 0. A TypeCode of 0 marks a slot without an Instrument, and the range is
    // tested first so that the record arrays are not indexed outside their bounds.
    const int slot = m_app.station().records.table.SelectedInstrument;
    if (slot < 0 || slot >= kMaxInstruments || m_app.station().records.eeprom[slot].TypeCode == 0) {
        return std::nullopt;
    }
    const int com = m_app.station().records.table.ComPort[slot];
    if (com < 1 || com > ComPorts::kMaxPort) return std::nullopt;
    return com;
}

// Sends the characters without a terminating zero. A closed port is passed over silently and the
// write result is dropped, so callers do not learn whether the text went out.
void FileTransfers::sendText(int com, const std::string& text) {
    if (ComPort* port = m_app.comPorts().port(com)) {
        (void)port->write(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
}

void FileTransfers::finish(int com) {
    // The line break must go out before the port is reopened, while the line still has the
    // transfer settings the Instrument was just addressed with.
    sendText(com, "\r\n");
    (void)m_app.OpenInstrumentPort(com);
}

bool FileTransfers::cancelRequested() const {
    // The lock protects the pointer, not just the flag: m_progress points at a local variable of
    // transfer and is cleared under this mutex before that variable goes away.
    std::lock_guard lock(m_mutex);
    return m_progress != nullptr && m_progress->cancelRequested.load();
}

void FileTransfers::cancelAndWait() {
    std::unique_lock lock(m_mutex);
    if (m_progress != nullptr) m_progress->cancelRequested = true;
    // The wait releases the mutex, which the worker needs in order to clear m_workerRunning. With
    // no worker running the condition already holds and the call returns at once.
    m_workerEnded.wait(lock, [this] { return !m_workerRunning; });
}

XModemResult FileTransfers::transfer(
    int com, const std::string& title,
    const std::function<XModemResult(ComPort&, XModemProgress&)>& work) {
    ComPort* port = m_app.comPorts().port(com);
    if (port == nullptr) return XModemResult::PortError;
    // Lives on this stack frame and is used by the worker by reference, so a runner must not
    // return from run while the work is still going on.
    XModemProgress progress;
    {
        std::lock_guard lock(m_mutex);
        m_progress = &progress;
        // Set before the runner starts, so a cancelAndWait that arrives before the worker's first
        // step still waits for it instead of returning early.
        m_workerRunning = true;
    }
    const XModemResult result = m_runner->run(title, progress, [&] {
        const XModemResult r = work(*port, progress);
        {
            // Cleared by the worker itself, so cancelAndWait is released as soon as the work has
            // ended, without depending on run having returned to this method.
            std::lock_guard lock(m_mutex);
            m_workerRunning = false;
            m_progress = nullptr;
        }
        m_workerEnded.notify_all();
        return r;
    });
    // A runner that returned without running the work still ends the transfer here.
    std::lock_guard lock(m_mutex);
    m_workerRunning = false;
    m_progress = nullptr;
    return result;
}

void FileTransfers::report(const std::string& what, int slot, const std::string& path,
                           XModemResult result, const char* finished, const char* failed) {
    // Slots count from 0 but users see them from 1: slot 0 gives a line such as "Relay conditions
    // upload to Instrument 1 finished: " and the path. The event line is written even while the
    // program is quitting; only the popup is left out.
    const std::string instrument = "Instrument " + std::to_string(slot + 1);
    m_app.station().eventLog.LogSystemEvent(result == XModemResult::Ok
                                                ? what + " " + instrument + " finished: " + path
                                                : what + " " + instrument + " failed, error " +
                                                      std::to_string(resultCode(result)) + ": " +
                                                      transferResultText(result));
    if (m_app.quitting()) return;  // the program is ending: no more popups
    m_app.dialogs().message(kMessage, result == XModemResult::Ok
                                          ? std::string(finished)
                                          : std::string(failed) + transferResultText(result) +
                                                " (error " + std::to_string(resultCode(result)) +
                                                ").");
}

XModemResult FileTransfers::UploadKSVRelayConditionFile() {
    const std::optional<int> com = targetPort();
    if (!com || m_running) return XModemResult::Ok;
    const int slot = m_app.station().records.table.SelectedInstrument;
    m_app.portUsers().releasePorts();  // nothing else may talk on the port meanwhile
    (void)m_app.OpenInstrumentPort(*com);

    FileRequest request;
    request.title = "Select the relay conditions file to upload to the device";
    request.defaultDirectory = personalFolder();
    request.filter = "*.txt";
    request.mayCreate = false;
    const std::optional<std::string> chosen = m_app.dialogs().selectFile(request);
    // Choosing nothing returns Ok and leaves m_lastResult at the value of the transfer before.
    if (!chosen || chosen->empty()) return XModemResult::Ok;
    const std::string& path = *chosen;

    std::vector<std::uint8_t> data;
    std::string error;
    // The whole file is in memory before the Instrument gets its command, so a read error cannot
    // interrupt an exchange already begun.
    if (!readWholeFile(path, data, error)) {
        m_app.dialogs().message(
            kMessage, "The relay conditions file " + path + " cannot be read: " + error + ".");
        return m_lastResult = XModemResult::FileError;
    }

    m_app.dialogs().message(kMessage, "Will now attempt to upload relay conditions file " + path);
    // From here until it is cleared at the end, available() is false and another command returns
    // at once.
    m_running = true;
    (void)m_app.OpenInstrumentPort(*com, kTransferPortSettings);
    // Sent after the switch to the transfer settings, unlike the download command, which goes out
    // before it. Keep the two orders as they are.
    sendText(*com, "relayup\r\n");

    m_app.cursor().setBusy(true);
    const XModemResult result =
        transfer(*com, "Uploading relay conditions to Instrument " + std::to_string(slot + 1),
                 [this, &data](ComPort& port, XModemProgress& progress) {
                     (void)SetXMode(port, false);
                     XModemSettings settings;
                     (void)XModemConfig(settings, 0.0, 0, 0.0, 1024);
                     return XModem(port, m_app.clock(), settings, &progress).send(data);
                 });
    m_app.cursor().setBusy(false);

    m_lastResult = result;
    report("Relay conditions upload to", slot, path, result, "File upload finished.",
           "File upload failed: ");
    // Runs after success and failure alike, and only once report is done, so that the Instrument
    // leaves transfer mode in both cases.
    finish(*com);
    m_running = false;
    return result;
}

XModemResult FileTransfers::DownloadKSVRelayConditionFile() {
    // The texts fill DownloadTexts by position: popup title, popup text, folder dialog title,
    // event text, progress title. Reordering the struct's members would swap them without a
    // compile error among the first four.
    return download({"Select a local folder to save the relay conditions file to",
                     "In the next dialog window, please select a local folder to save the relay "
                     "conditions file to. You can ignore the '(*.*)' at the bottom of the dialog "
                     "window.",
                     "Select a local folder to save the relay conditions file to",
                     "Relay conditions download from",
                     "Downloading relay conditions from Instrument "});
}

XModemResult FileTransfers::DownloadKSVTemperatureLogFile() {
    // The Instrument has one download command: the temperature log comes the same way.
    return download({"Select a local folder to save the temperature log file to",
                     "In the next dialog window, please select a local folder to save the "
                     "temperature log file to. You can ignore the '(*.*)' at the bottom of the "
                     "dialog window.",
                     "Select a local folder to save the log file to",
                     "Temperature log download from",
                     "Downloading the temperature log from Instrument "});
}

XModemResult FileTransfers::download(const DownloadTexts& texts) {
    const std::optional<int> com = targetPort();
    if (!com || m_running) return XModemResult::Ok;
    const int slot = m_app.station().records.table.SelectedInstrument;
    m_app.portUsers().releasePorts();
    (void)m_app.OpenInstrumentPort(*com);

    m_app.dialogs().message(texts.noticeTitle, texts.noticeText);
    const std::optional<std::string> folder =
        m_app.dialogs().selectFolder(texts.folderTitle, personalFolder());
    if (!folder || folder->empty()) return XModemResult::Ok;

    std::string error;
    // Tested before "relaydown" is sent, so an unusable folder does not leave the Instrument
    // waiting in transfer mode.
    if (!folderTakesFiles(*folder, error)) {
        m_app.dialogs().message(
            kMessage, "The folder " + *folder + " cannot take the downloaded file: " + error + ".");
        return m_lastResult = XModemResult::FileError;
    }
    // For example, the folder /home/data gives /home/data/relayconditions.txt.
    const std::string target = (std::filesystem::path(*folder) / kDownloadedName).string();

    m_running = true;
    sendText(*com, "relaydown\r\n");
    m_app.dialogs().message(kMessage,
                            "Will now attempt to download relayconditions.txt to " + *folder);
    (void)m_app.OpenInstrumentPort(*com, kTransferPortSettings);

    m_app.cursor().setBusy(true);
    const XModemResult result =
        transfer(*com, texts.progressTitle + std::to_string(slot + 1),
                 [this, &target](ComPort& port, XModemProgress& progress) {
                     // The empty braces take the default XModemSettings, where the upload fills
                     // its own. The receiver writes to the target path itself, so no file data
                     // passes through this class.
                     return XModem(port, m_app.clock(), {}, &progress).XModemReceive(target);
                 });
    m_app.cursor().setBusy(false);

    m_lastResult = result;
    report(texts.what, slot, target, result, "File download finished.", "File download failed: ");
    finish(*com);
    m_running = false;
    return result;
}

}  // namespace tvx
