#pragma once
// What the fuzz targets and the seed builder share: the program's core on its scripted
// seams (virtual clock, scripted ports, a quiet main panel and dialogs, a hand-ticked
// acquisition timer, a private data folder), and the reply script that answers the
// program's writes from the fuzzer's bytes.
//
// Reply script format: a sequence of replies, each
//   [length, 2 bytes little-endian][delay in 10 ms steps, 1 byte][length bytes]
// The n-th write the program makes on any port is answered by the n-th reply, arriving
// `delay` after the write; once the script is used up, writes get no answer.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/HeadlessView.h"
#include "console/SerialConsole.h"
#include "graph/ViewFeed.h"
#include "logging/DataLogRun.h"
#include "platform/BusyCursor.h"
#include "platform/HeadlessDialogs.h"
#include "testkit/ManualTimers.h"
#include "testkit/ScriptedPortProvider.h"
#include "testkit/VirtualClock.h"

namespace tvx::fuzz {

// A folder of this process's own, emptied of what an input left: created on first use
// under $TMPDIR (or /tmp), removed when the process ends. Ends with '/'.
const std::string& scratchFolder();
// Removes every file of the scratch folder.
void clearScratchFolder();
// Writes `bytes` to `path` (replacing it).
void writeFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Workers that run each job at once, inside post(), on the calling thread: an Instrument
// that went away is tried again within the acquisition tick, so an input replays alone.
[[nodiscard]] TaskRunnerFactory inlineWorkers();

// One reply of a reply script.
struct Reply {
    std::vector<std::uint8_t> bytes;
    int delaySteps = 0;  // 10 ms each
};

// Reads replies from a byte sequence.
class ReplyScript {
  public:
    explicit ReplyScript(std::span<const std::uint8_t> data) : m_data(data) {}
    // The next reply; false when the script is used up. Thread-safe: the scan writes to
    // several ports from threads of its own, and every port answers from one script.
    bool next(Reply& reply);
    // Appends `reply` in the script's format.
    static void append(std::vector<std::uint8_t>& out, const Reply& reply);

  private:
    std::mutex m_mutex;
    std::span<const std::uint8_t> m_data;
};

// The application core on scripted seams, with the views' feed (no view windows), the
// data log and the serial console, as the program adds them. COM ports exist only once
// added.
struct Harness {
    Harness();
    ~Harness();

    // COM `com` opens onto a new scripted port, which is returned.
    std::shared_ptr<ScriptedPort> addPort(int com);
    // Every write on every port added so far, and on those added later, is answered from
    // `script` (which must outlive the harness or be replaced first).
    void answerFrom(ReplyScript* script);
    // One acquisition timer tick (0.1 s of virtual time), then the user-interface tick.
    void tick();

    VirtualClock clock;
    ScriptedPortProvider ports;
    HeadlessDialogs dialogs;
    NoBusyCursor cursor;
    HeadlessView view;
    ManualTimers timer;
    Application app;
    ViewFeed views{app.station(), clock, app};
    DataLogRun dataLog{app, app.station(), view, dialogs, clock, cursor};
    // Goes before the core: it ends its exchange before the ports close.
    SerialConsole console{app.station(), app, app.comPorts(), clock, dialogs};
    std::vector<std::shared_ptr<ScriptedPort>> lines;
};

}  // namespace tvx::fuzz
