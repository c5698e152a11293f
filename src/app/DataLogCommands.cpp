// The user's commands of the data log: choosing the target, starting and stopping a run.

#include <cstdlib>
#include <filesystem>

#include "app/Application.h"

namespace tvx {

namespace {

// The user's documents folder, or the home folder, or "" when neither is known.
std::string personalFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return "";
    std::error_code ec;
    const std::filesystem::path documents = std::filesystem::path(home) / "Documents";
    if (std::filesystem::is_directory(documents, ec)) return documents.string();
    return home;
}

}  // namespace

void Application::StartLogging(bool loggingControl) {
    if (scanInProgress()) return;
    if (settings.LogTargetPath.size() < 2) {
        dialogs().message("Cannot Start", "No target file selected yet.");
        return;
    }
    if (OperatingMode != kModeAcquisition) return;
    const int state = LogState.get();
    if (state == kLogRunning && loggingControl) {
        LogState.set(kLogStopRequested);
    } else if (state == kLogIdle && !loggingControl) {
        if (SetOperatingMode(kModeAcquisition, kAcquisitionView) == 0) {
            if (DataLogWriter* w = activeWriter()) w->setTargetPath(settings.LogTargetPath);
            LogStartTime = 0.0;
            LogState.set(kLogStartRequested);
        }
    }
}

void Application::selectlogfile() {
    std::string folder = personalFolder();
    const std::string& target = settings.LogTargetPath;
    if (target.size() > 4) {
        const auto slash = target.rfind('/');
        const std::string part = slash == std::string::npos ? target : target.substr(0, slash);
        std::error_code ec;
        if (std::filesystem::is_directory(part, ec)) folder = part;
    }
    FileRequest request;
    request.title = "Select logging file";
    request.defaultDirectory = folder;
    switch (settings.record.LogFormat) {
        case 1:
            request.defaultName = "temperatures.xls";
            request.filter = "*.xls";
            break;
        case 2:
            request.defaultName = "temperatures.xlsx";
            request.filter = "*.xlsx";
            break;
        default:
            request.defaultName = "temperatures.tem";
            request.filter = "*.tem";
            break;
    }
    const std::optional<std::string> chosen = dialogs().selectFile(request);
    if (!chosen || chosen->empty()) return;
    std::string path = *chosen;
    // The text log keeps its own extension.
    if (settings.record.LogFormat == 0 && std::filesystem::path(path).extension() != ".tem")
        path += ".tem";
    settings.setLogTargetPath(path);
    m_view.setLogTargetDisplay(logTargetDisplay(settings.LogTargetPath));
    recordsLogged = 0.0;
    m_view.setRecordsLogged(recordsLogged);
}

}  // namespace tvx
