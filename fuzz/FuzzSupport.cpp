/*
 * Runs the application core on virtual time, with port replies taken from a byte sequence. The
 * Harness wires scripted ports, headless views and inline workers into the core and points its
 * data folder at a scratch folder of this process. Ports are added first, then answerFrom hooks a
 * ReplyScript to them, so that a write pulls the next reply and schedules it on the virtual clock.
 * That clock moves on with tick.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tvx::fuzz {

namespace {

std::FILE* devNull() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

}  // namespace

const std::string& scratchFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/termivox-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        // The exit handler captures nothing, so it needs the path in a static; it is built before
        // atexit registers the handler and is therefore still alive when the handler runs.
        static const std::string made = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return pattern + "/";
    }();
    return folder;
}

void clearScratchFolder() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scratchFolder(), ec)) {
        std::filesystem::remove_all(entry.path(), ec);
    }
}

void writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

TaskRunnerFactory inlineWorkers() {
    class Inline final : public TaskRunner {
      public:
        void post(Job job) override { job(); }
    };
    return [] { return std::make_unique<Inline>(); };
}

bool ReplyScript::next(Reply& reply) {
    std::lock_guard lock(m_mutex);
    if (m_data.size() < 3) return false;
    const std::size_t length = m_data[0] | (std::size_t(m_data[1]) << 8);
    reply.delaySteps = m_data[2];
    // A length beyond the data is cut to what is left: 05 00 02 41 42 asks for 5 bytes after 2
    // delay steps and yields the two bytes 41 42.
    const std::size_t take = std::min(length, m_data.size() - 3);
    reply.bytes.assign(m_data.begin() + 3, m_data.begin() + 3 + static_cast<std::ptrdiff_t>(take));
    m_data = m_data.subspan(3 + take);
    return true;
}

void ReplyScript::append(std::vector<std::uint8_t>& out, const Reply& reply) {
    // Low byte first, as next() reads it: a size of 300 is written 2C 01. The two bytes hold sizes
    // up to 65535.
    out.push_back(static_cast<std::uint8_t>(reply.bytes.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(reply.bytes.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(reply.delaySteps));
    out.insert(out.end(), reply.bytes.begin(), reply.bytes.end());
}

Harness::Harness()
    : dialogs(devNull()),
      view(devNull()),
      app(Platform{clock, ports, dialogs, cursor, [] { return std::optional(scratchFolder()); },
                   timer.factory(), inlineWorkers()},
          view) {
    app.setViews(&views);
    // The data folder, without reading a settings file: the defaults.
    app.station().settings.applyDefaults();
    app.station().settings.DataFolder = scratchFolder();
    app.portUsers().add(console);
}

Harness::~Harness() = default;

std::shared_ptr<ScriptedPort> Harness::addPort(int com) {
    auto port = std::make_shared<ScriptedPort>(clock);
    ports.addPort(com, port);
    lines.push_back(port);
    return port;
}

void Harness::answerFrom(ReplyScript* script) {
    for (auto& line : lines) {
        if (script == nullptr) {
            line->setResponder(nullptr);
            continue;
        }
        line->setResponder([script](std::span<const std::uint8_t>, ScriptedPort& p) {
            Reply reply;
            // An empty reply uses up its place in the script but feeds nothing, so a script can
            // leave a write unanswered.
            if (!script->next(reply) || reply.bytes.empty()) return;
            p.feedAfter(seconds(0.01 * reply.delaySteps), reply.bytes);
        });
    }
}

void Harness::tick() {
    // Time moves first, so that the timer and the user-interface tick both see the new time.
    clock.advance(seconds(0.1));
    timer.tick();
    app.Timer100msTick();
}

}  // namespace tvx::fuzz
