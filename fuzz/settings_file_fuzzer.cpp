// The settings file as any earlier run or another program may have left it: loaded at
// start-up, used as the program uses it (the start-up scan, the trend range, the
// excluded-ports panel), saved at quit. What was saved must read back as what the
// program held. The logging interval and trend rate controls are left alone: the
// program shows the stored values in them without acting on them.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"

using namespace tvx;
using namespace tvx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeFile(scratchFolder() + kSettingsFileName, std::span<const std::uint8_t>(data, size));
    {
        Harness h;
        h.app.InitApplication();
        h.app.SetupMainPanel();
        h.app.Timer100msTick();  // the start-up scan, with no port: no Instrument
        h.app.waitForScan();
        h.views.SetTrendRange(h.app.station().settings.record.TrendMax,
                              h.app.station().settings.record.TrendMin);
        h.app.MenuExcludePort();
        std::array<int, 32> excluded{};
        std::array<int, 32> flags{};
        std::copy(std::begin(h.app.station().settings.record.ExcludedPorts),
                  std::end(h.app.station().settings.record.ExcludedPorts), excluded.begin());
        std::copy(std::begin(h.app.station().settings.record.PortFlags),
                  std::end(h.app.station().settings.record.PortFlags), flags.begin());
        h.app.close_adv_port(true, excluded, flags);
        h.app.QuitApplication(false);

        Settings saved(h.dialogs, [] { return std::optional(scratchFolder()); });
        if (saved.LoadSettings() != 0 ||
            std::memcmp(&saved.record, &h.app.station().settings.record, sizeof saved.record) != 0 ||
            saved.LogTargetPath != h.app.station().settings.LogTargetPath) {
            std::fprintf(stderr, "the settings saved do not read back as they were held\n");
            std::abort();
        }
    }
    clearScratchFolder();
    return 0;
}
