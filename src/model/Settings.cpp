/*
 * Keeps the user's preferences as one raw record on disk with the data-log target path directly
 * behind it, and prepares stored values for use. LoadSettings asks the locator for the folder,
 * then fills the record from the file or falls back on applyDefaults; SaveSettings asks the
 * locator afresh and writes the same layout. Loading checks no ranges: the logging interval and
 * trend rate stay as stored until the two repair functions correct them in place.
 */
#include "model/Settings.h"

#include <QStandardPaths>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Dialogs.h"

namespace tvx {

std::optional<std::string> defaultSharedFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) return std::nullopt;
    std::filesystem::path folder = std::filesystem::path(base.toStdString()) / "Termivox";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The outcome of the creation is not looked at; this test decides, so a folder that already
    // exists and one just made pass alike, and a failed creation ends as nullopt.
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return folder.string() + "/";
}

std::string personalFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return "";
    std::error_code ec;
    const std::filesystem::path documents = std::filesystem::path(home) / "Documents";
    if (std::filesystem::is_directory(documents, ec)) return documents.string();
    return home;
}

void setFixedText(char* field, std::size_t size, const std::string& text) {
    // Clearing the whole field first supplies the terminating NUL and keeps remains of a longer
    // earlier text out of the saved file. `size` must be at least 1, since `size - 1` would wrap
    // at 0.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::string fixedText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

std::string logTargetDisplay(const std::string& path) {
    if (path.size() < 56) return path;
    // A 60-character path loses its first 7 characters and shows as 59: the 6 of the prefix and
    // the last 53.
    return "(...) " + path.substr(path.size() - 53);
}

std::uint32_t ticksForPeriod(float seconds) {
    const double ticks = static_cast<double>(seconds) / 0.1;
    // Written as a negation so that NaN gives 0 too, along with zero and negative periods. Both
    // limits come before the cast, which is undefined for a double outside the range of uint32.
    if (!(ticks > 0.0)) return 0;
    if (ticks >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(ticks);
}

std::optional<std::string> repairLogInterval(SettingsRecord& record) {
    const float stored = record.LogInterval;
    std::string reason;
    // NaN needs its own test ahead of the others: it compares false with both limits and would
    // pass as in range. Infinities need none, as they fall to the nearer limit.
    if (std::isnan(stored)) {
        record.LogInterval = kDefaultLogInterval;
        reason = "is not a number";
    } else if (stored < 0.0f) {
        record.LogInterval = 0.0f;
        reason = "is below 0 s";
    } else if (stored > kMaxLogInterval) {
        record.LogInterval = kMaxLogInterval;
        char above[40];
        std::snprintf(above, sizeof above, "is above %g s", static_cast<double>(kMaxLogInterval));
        reason = above;
    } else {
        return std::nullopt;
    }
    char text[160];
    std::snprintf(text, sizeof text, "Settings file: logging interval %g s %s; %.1f s is used",
                  static_cast<double>(stored), reason.c_str(),
                  static_cast<double>(record.LogInterval));
    return std::string(text);
}

std::optional<std::string> repairTrendRate(SettingsRecord& record) {
    const float stored = record.TrendRate;
    char reason[40];
    // Unlike the logging interval, an infinite rate takes the default here and not a limit. A
    // stored 0 becomes 0.1 and reports "trend rate 0 s is below 0.1 s; 0.1 s is used".
    if (!std::isfinite(stored)) {
        record.TrendRate = kDefaultTrendRate;
        std::snprintf(reason, sizeof reason, "is not a finite number");
    } else if (stored < kMinTrendRate) {
        record.TrendRate = kMinTrendRate;
        std::snprintf(reason, sizeof reason, "is below %g s", static_cast<double>(kMinTrendRate));
    } else if (stored > kMaxTrendRate) {
        record.TrendRate = kMaxTrendRate;
        std::snprintf(reason, sizeof reason, "is above %g s", static_cast<double>(kMaxTrendRate));
    } else {
        return std::nullopt;
    }
    char text[160];
    std::snprintf(text, sizeof text, "Settings file: trend rate %g s %s; %.1f s is used",
                  static_cast<double>(stored), reason, static_cast<double>(record.TrendRate));
    return std::string(text);
}

Settings::Settings(Dialogs& dialogs, SharedFolderLocator locator)
    : m_dialogs(dialogs), m_locator(std::move(locator)) {}

void Settings::setLogTargetPath(std::string path) {
    // Cutting at 2047 bytes matches what LoadSettings reads back, so a path set here survives a
    // save and a load whole.
    if (path.size() > kLogTargetCapacity - 1) path.resize(kLogTargetCapacity - 1);
    LogTargetPath = std::move(path);
}

void Settings::applyDefaults() {
    // TrendMin, ThermoMin and AnalogMin are not set here: they are 0 in a new object and otherwise
    // keep their values, as does LogTargetPath.
    SettingsRecord& r = record;
    setFixedText(r.TextLogPath, sizeof r.TextLogPath, "");
    setFixedText(r.SheetLogPath, sizeof r.SheetLogPath, ".\\logDDE.xls");
    setFixedText(r.SheetProgramPath, sizeof r.SheetProgramPath, "/usr/bin/soffice");
    r.RowLetter = 'R';
    r.ColumnLetter = 'C';
    r.TextLogSequence = 0;
    r.SheetLogSequence = 0;
    r.SheetNextRow = 0;
    r.TrendRate = kDefaultTrendRate;
    r.LogInterval = kDefaultLogInterval;
    r.TrendMax = 150.0f;
    r.ThermoMax = 150.0f;
    r.AnalogMax = 150.0f;
    r.TrendAutoRange = 0.0f;
    r.TrendSpan = 0.0f;
    r.reserved1096 = 0.0f;
    std::memset(r.ExcludedPorts, 0, sizeof r.ExcludedPorts);
    std::memset(r.PortFlags, 0, sizeof r.PortFlags);
    r.reserved1356 = 0;
    r.LogFormat = LogFormat::Text;
    r.PreferXlsx = 0;
    r.LanguageConfirmed = 0;
    std::memset(r.reserved1372, 0, sizeof r.reserved1372);
}

int Settings::LoadSettings() {
    DataFolder.clear();
    const std::optional<std::string> folder = m_locator ? m_locator() : std::nullopt;
    if (!folder) {
        applyDefaults();
        return -1;
    }
    // Set before the file is opened, so DataFolder is valid even when a missing file leads to the
    // defaults and -1.
    DataFolder = *folder;
    std::ifstream in(DataFolder + kSettingsFileName, std::ios::binary);
    if (!in) {
        applyDefaults();
        return -1;
    }
    // A short file fills only the start of the record; the rest keeps its values.
    in.read(reinterpret_cast<char*>(&record), sizeof record);
    // The path follows without a terminator; it is bounded at 2047 characters, so a
    // file without a NUL in its first 2048 path bytes cannot overrun anything.
    char path[kLogTargetCapacity - 1] = {};
    in.clear();
    // When the record itself was cut short, the stream is already at its end: this reads 0 bytes
    // and the target path becomes empty.
    in.read(path, sizeof path);
    const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
    std::string stored(path, strnlen(path, got));
    setLogTargetPath(stored);
    return 0;
}

int Settings::SaveSettings() {
    const std::optional<std::string> folder = m_locator ? m_locator() : std::nullopt;
    if (!folder) {
        m_dialogs.message(
            "Your preference setting was not saved",
            "Could not save your preference, unable to read the shared documents folder "
            "(QStandardPaths GenericDataLocation, normally ~/.local/share/Termivox), this is "
            "probably a permission issue which can be corrected by your system administrator.");
        return 0;
    }
    // Truncating matters because the path is written without a terminator: the end of the file
    // marks its end, and a longer earlier path must leave no tail.
    std::ofstream out(*folder + kSettingsFileName, std::ios::binary | std::ios::trunc);
    if (!out) return -1;
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
    out.write(LogTargetPath.data(), static_cast<std::streamsize>(LogTargetPath.size()));
    // Closing flushes the buffered bytes, so a write that fails only then still shows in the
    // stream state and returns -1.
    out.close();
    return out ? 0 : -1;
}

}  // namespace tvx
