// instrument-sim: simulated Instruments on pseudo-terminals, for trying the program and for
// its integration tests. Writes the port map to <data folder>/ports.conf while it runs.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "instrument-sim/InstrumentProfile.h"
#include "instrument-sim/PtyInstrument.h"

namespace {

// Exit status for a bad command line or config file. Failures after parsing, such as a
// pseudo-terminal that cannot be opened, return 1.
constexpr int kExitUsage = 2;
// Upper limit for both the first and the last COM number. Two error messages in parseOptions spell
// out 32, so they have to change along with it.
constexpr int kMaxComPort = 32;

// usageFor() swaps the program name in this text by searching for "instrument-sim" followed by a
// space. An occurrence written another way keeps the built-in name.
constexpr const char* kUsage = R"(Usage: instrument-sim [OPTIONS]

Simulates fibre-optic temperature Instruments on pseudo-terminals until SIGINT or SIGTERM.
Besides the Instrument commands, each takes "relayup" (it then receives a relay-condition
file with XMODEM) and "relaydown" (it sends its file: a built-in sample until it got one).

Options:
  --instrument PROFILE  add one Instrument (repeatable); PROFILE is a comma-separated list
                        of key=value items, all optional:
                          type=1..26 (17)         channels=1..16 (8)
                          serial=TEXT (SIM-000n)  calib=YY/MM/DD (24/01/15)
                          unit=C|F (C)            period=SECONDS per sweep of all channels (1)
                          temp=DEGC               every channel constant, in degrees Celsius
                          wave=BASE:AMPL:PERIOD_S every channel a slow sine
                          square=LOW:HIGH:PERIOD_S  every channel HIGH for the first half
                                                  of each period, LOW for the second
                          ramp=START:DEG_PER_MIN  every channel rising steadily from START
                          tempK=DEGC, waveK=..., squareK=..., rampK=...  channel K only
                          local-info=type|all|none  which types answer the local channel info
                          seed=N                  randomness of the garbage fault
                          mb=BAUD:STOP:ADDRESS    stored Modbus settings (0:0:1), e.g. mb=1:0:17
                          baud=N                  the line carries N bits per second each way
                                                  (10 bits a byte; default: no limit)
                          fault=no-first-echo     the first configuration read gets no answer
                          fault=silent:K          channel K is never streamed
                          fault=garbage[:RATE]    random bytes before a share RATE of records (0.2)
                          fault=dead-channel:K    the block read of channel K never answers
                          fault=unplug:SECONDS    the line is cut after that much streaming
                          fault=unplug:SECONDS:BACK  ... and comes back BACK seconds later,
                                                  again after each SECONDS of streaming; the
                                                  port map then names a link that follows the
                                                  new pseudo-terminal (in a private folder
                                                  under $TMPDIR), as /dev/serial/by-id does
                          fault=refuse            setting commands are never acknowledged
                          fault=short-mb          "mb:x" gets fewer than the 50 bytes skipped
                          fault=endless[:BYTES_PER_S]  a free console line gets an answer
                                                  that never ends (960 bytes/s = 9600 baud)
                          fault=transfer-cut:N    the line is cut after N packets of a file
                                                  transfer ("relayup", "relaydown")
  --config FILE         read Instrument profiles from FILE, one per line ('#' starts a comment)
  --data-folder DIR     write DIR/ports.conf (COM<n>=<device>, one line per Instrument) once
                        every pseudo-terminal exists, and remove it on exit
  --first-com N         COM number of the first Instrument (default 1)
  --help                show this text

Without --instrument and --config, one Instrument "type=17,channels=8" is simulated.
Example:
  instrument-sim --data-folder ~/.local/share/Termivox \
    --instrument type=17,channels=8,serial=DEMO-0001,calib=24/05/17 \
    --instrument type=7,channels=4,serial=DEMO-0002,calib=23/11/02,fault=silent:3
)";

// The order of instruments matters: entry n gets COM number firstCom + n. An empty dataFolder
// means that no ports.conf is written.
struct Options {
    std::vector<tvx::InstrumentProfile> instruments;
    std::optional<std::filesystem::path> dataFolder;
    int firstCom = 1;
    bool help = false;
};

// Not derived from std::exception. main() catches it by this type, prints the message and returns
// kExitUsage.
struct UsageError {
    std::string message;
};

// Turns the empty optional that parse() returns on failure into a UsageError. The text in where
// leads the message, so the user can tell which option or config line is at fault.
tvx::InstrumentProfile parseProfile(const std::string& text, const std::string& where) {
    std::string error;
    auto profile = tvx::InstrumentProfile::parse(text, error);
    if (!profile) throw UsageError{where + ": " + error};
    return *profile;
}

// Appends to the caller's list, so profiles from --config and --instrument keep their command-line
// order, and with it their COM numbers.
void readConfigFile(const std::string& path, std::vector<tvx::InstrumentProfile>& profiles) {
    std::ifstream in(path);
    if (!in) throw UsageError{"cannot read the config file '" + path + "'"};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counts blank and comment lines too, so the number in an error message matches the one an
        // editor shows.
        ++number;
        // Cuts at the first '#' wherever it stands, so a value cannot contain one: "serial=A#1" is
        // read as "serial=A".
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        // The '\r' makes an empty line in a file with CRLF line ends count as blank.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        profiles.push_back(parseProfile(line, path + ":" + std::to_string(number)));
    }
}

// Works in two stages: the loop collects the options, then the checks after it fill in defaults
// that depend on the whole list. A repeated --first-com or --data-folder overrides the earlier
// one, while --instrument and --config add up.
Options parseOptions(int argc, char** argv) {
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Splits at the first '=' only, because profiles contain more of them:
        // "--instrument=type=7,channels=4" gives the name "--instrument" and the value
        // "type=7,channels=4".
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
        }
        // Returns the part after '=' if there was one, otherwise consumes the next argument by
        // advancing the loop's index. Call it at most once per option, or a second argument is
        // swallowed.
        const auto takeValue = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= args.size()) throw UsageError{name + " needs a value"};
            return args[++i];
        };
        if (name == "--help" || name == "-h") {
            // Parsing goes on after this, so an invalid option elsewhere on the line is still
            // reported instead of the help.
            options.help = true;
        } else if (name == "--instrument") {
            const std::string profile = takeValue();
            options.instruments.push_back(parseProfile(profile, "--instrument " + profile));
        } else if (name == "--config") {
            readConfigFile(takeValue(), options.instruments);
        } else if (name == "--data-folder") {
            const std::string folder = takeValue();
            // Catches "--data-folder=" and an empty quoted argument.
            if (folder.empty()) throw UsageError{"--data-folder needs a folder"};
            options.dataFolder = folder;
        } else if (name == "--first-com") {
            const std::string text = takeValue();
            try {
                std::size_t used = 0;
                options.firstCom = std::stoi(text, &used);
                // stoi stops quietly at the first character that is not a digit: "12x" yields 12
                // with used at 2 of 3 characters. Throwing here sends that case to the same
                // handler as text without a number or a number too large for int.
                if (used != text.size()) throw std::invalid_argument(text);
            } catch (const std::exception&) {
                throw UsageError{"--first-com needs a number, got '" + text + "'"};
            }
            if (options.firstCom < 1 || options.firstCom > kMaxComPort)
                throw UsageError{"--first-com must be 1 to 32"};
        } else {
            throw UsageError{"unknown option '" + args[i] + "'"};
        }
    }
    // Also applies when a config file holds nothing but comments and blank lines.
    if (options.instruments.empty()) options.instruments.push_back(tvx::InstrumentProfile{});
    // With --first-com 31 and three Instruments the last one would be COM33, which is refused.
    const int lastCom = options.firstCom + static_cast<int>(options.instruments.size()) - 1;
    if (lastCom > kMaxComPort)
        throw UsageError{"COM" + std::to_string(lastCom) +
                         " would be needed, but the program scans COM1 to COM32 only"};
    // The number comes from the place in the list, not from the COM port, and Instruments with a
    // serial of their own count too: if the first is named and the second is not, the second
    // becomes SIM-0002.
    for (std::size_t n = 0; n < options.instruments.size(); ++n) {
        auto& serial = options.instruments[n].serialNumber;
        if (serial.empty()) {
            char text[24];
            std::snprintf(text, sizeof text, "SIM-%04d", static_cast<int>(n + 1));
            serial = text;
        }
    }
    return options;
}

// Writes `text` to `target` so that a reader sees either no file or the whole file.
bool writeAtomically(const std::filesystem::path& target, const std::string& text,
                     std::string& error) {
    // The temporary file sits in the target's own folder because a rename is atomic only within
    // one file system. The process id keeps two running simulators from sharing it.
    const std::filesystem::path temp =
        target.parent_path() / (".ports.conf." + std::to_string(::getpid()) + ".tmp");
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(temp, std::ios::trunc);
        out << text;
        // Pushes buffered text out now, so that a full disk shows up in the check below and not
        // unnoticed in the destructor.
        out.flush();
        if (!out) {
            error = "cannot write " + temp.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        // Built before the clean-up, which reuses ec and would overwrite the reason.
        error = "cannot create " + target.string() + ": " + ec.message();
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

// The usage text under the name the simulator was started by (installed, it is
// termivox-instrument-sim).
std::string usageFor(const std::string& name) {
    std::string text = kUsage;
    const std::string builtName = "instrument-sim ";
    // The search resumes behind the inserted name and the space after it. Without that, a name
    // that itself ends in "instrument-sim" would be found again inside its own replacement.
    for (std::size_t at = text.find(builtName); at != std::string::npos;
         at = text.find(builtName, at + name.size() + 1)) {
        // Skips a match that is the tail of a longer word.
        if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\n') continue;
        // One character less than the pattern, so the space after the name stays.
        text.replace(at, builtName.size() - 1, name);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "instrument-sim";
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << name << ": " << e.message << "\nTry '" << name << " --help'.\n";
        return kExitUsage;
    }
    if (options.help) {
        std::cout << usageFor(name);
        return 0;
    }

    // Block the quit signals in every thread; the main thread takes them with sigwait().
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    // New threads inherit this mask, so it has to be set before any are started. A signal that
    // arrives during the set-up stays pending until sigwait() takes it.
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);

    // Instruments that come back after an unplug keep one device path: a link in a folder
    // of this run's own.
    std::optional<std::filesystem::path> linkFolder;
    for (const auto& profile : options.instruments) {
        // One folder serves all Instruments that need a link, so the first such profile creates it
        // and the rest are passed over.
        if (!profile.faults.plugBackAfter || linkFolder) continue;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/instrument-sim.XXXXXX";
        // mkdtemp() replaces the six X's in place, so afterwards pattern holds the real folder
        // name.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::cerr << "instrument-sim: cannot create a folder for the device links: "
                      << std::strerror(errno) << "\n";
            return 1;
        }
        linkFolder = pattern;
    }
    // Removed on every way out, after the Instruments (declared below) have stopped.
    struct FolderRemover {
        // A reference to linkFolder, which is declared earlier and so outlives this object.
        const std::optional<std::filesystem::path>& folder;
        ~FolderRemover() {
            // The error_code overload keeps remove_all() from throwing out of the destructor.
            std::error_code ec;
            if (folder) std::filesystem::remove_all(*folder, ec);
        }
    } removeLinkFolder{linkFolder};

    std::vector<std::unique_ptr<tvx::PtyInstrument>> instruments;
    std::ostringstream portMap;
    for (std::size_t n = 0; n < options.instruments.size(); ++n) {
        const int com = options.firstCom + static_cast<int>(n);
        auto instrument = std::make_unique<tvx::PtyInstrument>(options.instruments[n]);
        // Same condition as in the loop that made the folder, so linkFolder is set here. The link
        // is given before open(), and devicePath() is read after it.
        if (options.instruments[n].faults.plugBackAfter)
            instrument->setDeviceLink(*linkFolder / ("COM" + std::to_string(com)));
        std::string error;
        if (!instrument->open(error)) {
            std::cerr << "instrument-sim: cannot create a pseudo-terminal: " << error << "\n";
            return 1;
        }
        portMap << "COM" << com << "=" << instrument->devicePath() << "\n";
        instruments.push_back(std::move(instrument));
    }
    // Starts only once all have opened, so a failed open() ends the program with none running.
    for (auto& instrument : instruments) instrument->start();

    std::optional<std::filesystem::path> portsConf;
    if (options.dataFolder) {
        std::error_code ec;
        std::filesystem::create_directories(*options.dataFolder, ec);
        std::string error;
        const auto target = *options.dataFolder / "ports.conf";
        // The write is skipped if the folder could not be created, and ec then also selects the
        // message.
        if (ec || !writeAtomically(target, portMap.str(), error)) {
            std::cerr << "instrument-sim: "
                      << (ec ? "cannot create " + options.dataFolder->string() + ": " + ec.message()
                             : error)
                      << "\n";
            return 1;
        }
        // Set only after a successful write, so the exit path removes just a map that this run
        // wrote.
        portsConf = target;
    }

    // The map alone goes to standard output and the remarks to standard error, so a script can
    // read the map. The flush matters because the program now waits without ending.
    std::cout << portMap.str() << std::flush;
    for (std::size_t n = 0; n < instruments.size(); ++n)
        std::cerr << "COM" << options.firstCom + static_cast<int>(n) << ": "
                  << options.instruments[n].describe() << "\n";
    if (portsConf) std::cerr << "Port map written to " << portsConf->string() << "\n";
    std::cerr << "Running; Ctrl+C or SIGTERM quits.\n";

    int signal = 0;
    sigwait(&quitSignals, &signal);

    // The map goes first, so that a reader does not find one naming devices that are already being
    // shut down.
    if (portsConf) {
        std::error_code ec;
        std::filesystem::remove(*portsConf, ec);
    }
    for (auto& instrument : instruments) instrument->stop();
    return 0;
}
