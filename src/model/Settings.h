#pragma once
// The user's preferences across runs: one settings file of fixed layout in the data
// folder, followed by the data-log target path.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/LogFormat.h"

namespace tvx {

class Dialogs;

#pragma pack(push, 1)
struct SettingsRecord {
    char TextLogPath[260];
    char SheetLogPath[260];
    char SheetProgramPath[520];
    char RowLetter;
    char ColumnLetter;
    std::uint8_t filler1042[2];
    std::int32_t TextLogSequence;
    std::int32_t SheetLogSequence;
    std::int32_t SheetNextRow;
    float TrendRate;
    float LogInterval;
    float TrendMax;
    float TrendMin;
    float ThermoMax;
    float ThermoMin;
    float AnalogMax;
    float AnalogMin;
    // Fields of this program's own in the first two floats the file reserves (older files
    // hold 0.0 there, which reads as the defaults): 1.0 scales the trend's temperature
    // axis to its points instead of TrendMax / TrendMin; the seconds of the trend's time
    // span (0.0 the default span, below 0 the whole history).
    float TrendAutoRange;
    float TrendSpan;
    float reserved1096;
    std::int32_t ExcludedPorts[32];
    std::int32_t PortFlags[32];
    std::int32_t reserved1356;
    tvx::LogFormat LogFormat;  // stored as 0 text, 1 ".xls", 2 ".xlsx"
    std::int32_t PreferXlsx;
    std::int32_t LanguageConfirmed;
    std::int32_t reserved1372[4];
};
#pragma pack(pop)

static_assert(sizeof(SettingsRecord) == 1388);
static_assert(offsetof(SettingsRecord, SheetLogPath) == 260);
static_assert(offsetof(SettingsRecord, SheetProgramPath) == 520);
static_assert(offsetof(SettingsRecord, RowLetter) == 1040);
static_assert(offsetof(SettingsRecord, TextLogSequence) == 1044);
static_assert(offsetof(SettingsRecord, TrendRate) == 1056);
static_assert(offsetof(SettingsRecord, LogInterval) == 1060);
static_assert(offsetof(SettingsRecord, TrendMax) == 1064);
static_assert(offsetof(SettingsRecord, AnalogMin) == 1084);
static_assert(offsetof(SettingsRecord, TrendAutoRange) == 1088);
static_assert(offsetof(SettingsRecord, TrendSpan) == 1092);
static_assert(offsetof(SettingsRecord, ExcludedPorts) == 1100);
static_assert(offsetof(SettingsRecord, PortFlags) == 1228);
static_assert(offsetof(SettingsRecord, LogFormat) == 1360);
static_assert(offsetof(SettingsRecord, LanguageConfirmed) == 1368);

inline constexpr std::size_t kLogTargetCapacity = 2048;  // 2047 characters and a NUL
inline constexpr float kDefaultLogInterval = 5.0f;       // seconds
inline constexpr float kMaxLogInterval = 3600.0f;        // the logging interval control's top
inline constexpr float kDefaultTrendRate = 1.0f;         // seconds between trend points
inline constexpr float kMinTrendRate = 0.1f;             // the trend-rate control's range
inline constexpr float kMaxTrendRate = 3600.0f;
inline constexpr const char* kSettingsFileName = "Termivox153.dat";
inline constexpr const char* kFallbackSettingsFileName = "SystemConf12";

// Finds (and creates when needed) the shared documents folder; nullopt when it is not
// available. The result ends with '/'.
using SharedFolderLocator = std::function<std::optional<std::string>()>;

// The platform's shared documents folder: QStandardPaths' GenericDataLocation plus
// "/Termivox/", created on first use.
[[nodiscard]] std::optional<std::string> defaultSharedFolder();

// The user's personal folder, where the file dialogs start: the documents folder under
// HOME, or HOME itself, or "" when HOME is not set.
[[nodiscard]] std::string personalFolder();

class Settings {
  public:
    Settings(Dialogs& dialogs, SharedFolderLocator locator);

    // Resolves DataFolder and reads the settings file; applies the defaults when there is
    // none. Returns 0 when read, -1 when the defaults were applied.
    int LoadSettings();
    // Writes the record and LogTargetPath. Returns 0 when written, or when the folder
    // cannot be resolved (after telling the user); -1 when the file cannot be opened.
    int SaveSettings();

    // The defaults for every field that has one; fields without keep their values.
    void applyDefaults();

    SettingsRecord record{};
    // The folder of the program's own files, "" (working directory) or ending in '/'.
    std::string DataFolder;
    // The data-log target, at most 2047 characters.
    std::string LogTargetPath;

    void setLogTargetPath(std::string path);

  private:
    Dialogs& m_dialogs;
    SharedFolderLocator m_locator;
};

// A logging interval that the control cannot show and the data log cannot use as it stands
// (a file left by another program, or damaged): not a number becomes the default, below 0
// becomes 0 and above kMaxLogInterval becomes kMaxLogInterval. Any interval within the range
// stays exactly as stored. Returns what was changed, for the event log, or nullopt.
[[nodiscard]] std::optional<std::string> repairLogInterval(SettingsRecord& record);

// The same for the trend rate: not a number or infinite becomes kDefaultTrendRate, below
// kMinTrendRate (0 and negative rates too) becomes kMinTrendRate, above kMaxTrendRate becomes
// kMaxTrendRate. A rate within the range stays exactly as stored. Returns what was changed,
// for the event log, or nullopt.
[[nodiscard]] std::optional<std::string> repairTrendRate(SettingsRecord& record);

// Ticks of 0.1 s in a period held as float32 (the logging interval, the trend rate):
// the period divided by 0.1 in double precision, truncated (1.4 s gives 13).
[[nodiscard]] std::uint32_t ticksForPeriod(float seconds);

// The data-log target as shown on the main panel: whole when shorter than 56 characters,
// else "(...) " and its last 53 characters.
[[nodiscard]] std::string logTargetDisplay(const std::string& path);

// Copies `text` into a fixed NUL-terminated field, cutting it to fit.
void setFixedText(char* field, std::size_t size, const std::string& text);
// The text of a fixed field, up to its first NUL (or its whole size without one).
[[nodiscard]] std::string fixedText(const char* field, std::size_t size);

}  // namespace tvx
