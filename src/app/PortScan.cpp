#include "app/PortScan.h"

#include <algorithm>

#include "model/EventSink.h"
#include "model/Settings.h"
#include "serialcmd/AcquisitionCommands.h"
#include "serialcmd/BlockTransfer.h"

namespace tvx {

namespace {

std::string comText(int port) {
    return "COM" + std::to_string(port);
}

// How long an opened port is listened to before anything is sent to it: an Instrument
// that still streams (started by a program that was killed) shows within this time when
// it streams a record at least every 0.1 s; one that streams slower shows during the
// wait before the second configuration read. Once bytes come, up to kStreamListen for a
// whole record.
constexpr double kStreamFirstByte = 0.1;
constexpr double kStreamListen = 1.0;
// After the stop command: the records already on their way arrive, then go.
constexpr double kStreamSettle = 0.2;

}  // namespace

// Slots that are not reading are left out. With port 0 and slot 1 at channel 3 of 8, the text is
// just "Instrument 2: channel 3 of 8"; with nothing to report, a general line stands in.
std::string scanStatusText(const ScanProgress& progress) {
    std::string text;
    auto add = [&text](const std::string& part) {
        if (!text.empty()) text += " | ";
        text += part;
    };
    if (progress.port > 0) add("Scanning " + comText(progress.port) + " ...");
    for (int slot = 0; slot < kMaxInstruments; ++slot) {
        const auto i = static_cast<std::size_t>(slot);
        if (progress.channel[i] <= 0) continue;
        add("Instrument " + std::to_string(slot + 1) + ": channel " +
            std::to_string(progress.channel[i]) + " of " +
            std::to_string(progress.channelCount[i]));
    }
    return text.empty() ? "Scanning COM ports ..." : text;
}

int openInstrumentPort(ComPorts& ports, int port) {
    return openInstrumentPort(ports, port, PortSettings{9600, 0, 8, 1, 2048, 512});
}

int openInstrumentPort(ComPorts& ports, int port, const PortSettings& settings) {
    const int r = ports.OpenComConfig(port, settings);
    if (r != 0) return r;
    // Any failure here becomes 1, so identify() can tell it from a failed open: it then asks the
    // provider for no cause, but still closes the port.
    if (ports.SetComTime(port, seconds(0.2)) != 0) return 1;
    return 0;
}

// Works on its own heap copy of the start records and on copies of the port settings, so later
// edits to either do not reach a running scan. m_files is built from *m_records and m_dataFolder,
// so both must stay declared before it.
PortScan::PortScan(Clock& clock, PortProvider& provider, EventSink& log,
                   const InstrumentRecords& start,
                   std::vector<std::unique_ptr<ComPort>> previousPorts,
                   const SettingsRecord& settings, std::string dataFolder)
    : m_clock(clock),
      m_log(log),
      m_provider(provider),
      m_records(std::make_unique<InstrumentRecords>(start)),
      m_ports(provider),
      m_previousPorts(std::move(previousPorts)),
      m_dataFolder(std::move(dataFolder)),
      m_files(*m_records, m_dataFolder, log) {
    std::copy(std::begin(settings.ExcludedPorts), std::end(settings.ExcludedPorts),
              m_excluded.begin());
    std::copy(std::begin(settings.PortFlags), std::end(settings.PortFlags), m_flags.begin());
    // Room for one thread per slot, so adding a thread never has to move those already running.
    m_channelThreads.reserve(kMaxInstruments);
}

// Cancelling first keeps the wait short. The join must finish before the members go, because the
// scan threads use them.
PortScan::~PortScan() {
    cancel();
    join();
}

void PortScan::start(Notify progress, Notify finished) {
    // A thread that has ended but was not joined still counts as joinable, so a second start does
    // nothing then either. The callbacks are stored before the thread exists and need no lock.
    if (m_thread.joinable()) return;
    m_progressChanged = std::move(progress);
    m_finishedNotify = std::move(finished);
    m_thread = std::thread([this] { run(); });
}

void PortScan::join() {
    if (m_thread.joinable()) m_thread.join();
}

ScanProgress PortScan::progress() const {
    std::lock_guard lock(m_mutex);
    return m_progress;
}

void PortScan::setPort(int port) {
    {
        std::lock_guard lock(m_mutex);
        m_progress.port = port;
    }
    // Called with the mutex released: a callback that asks for progress() would otherwise lock up
    // on it.
    if (m_progressChanged) m_progressChanged();
}

void PortScan::setChannel(int slot, int channel) {
    {
        std::lock_guard lock(m_mutex);
        m_progress.channel[static_cast<std::size_t>(slot)] = channel;
        // The count travels with the channel, so a reader of progress() gets a matching pair
        // without touching records that scan threads are writing.
        m_progress.channelCount[static_cast<std::size_t>(slot)] =
            m_records->eeprom[slot].ChannelCount;
    }
    if (m_progressChanged) m_progressChanged();
}

// Asking has a side effect, so call it only where a true answer leaves work undone. A cancel that
// comes after the last check does not mark the scan as interrupted.
bool PortScan::stopping() {
    if (!m_cancel) return false;
    m_interrupted = true;
    return true;
}

void PortScan::run() {
    {
        // This thread only waits for the others: it takes no part in the clock's time.
        ClockThread identification(m_clock, [this] { identify(); });
    }
    // Every thread that was started is known now: the identification thread has ended.
    for (ClockThread& t : m_channelThreads) t.join();
    if (m_finishedNotify) m_finishedNotify();
}

void PortScan::identify() {
    InstrumentTable& t = m_records->table;
    for (std::unique_ptr<ComPort>& previous : m_previousPorts) {
        previous.reset();
        m_clock.delay(seconds(0.3));
    }
    m_previousPorts.clear();
    t.InstrumentCount = 0;
    t.TotalChannels = 0;

    for (int port = 1; port <= ComPorts::kMaxPort; ++port) {
        if (stopping()) break;
        if (m_excluded[static_cast<std::size_t>(port - 1)] != 0) continue;
        setPort(port);
        if (port == 7) m_clock.delay(seconds(0.1));
        int r = openInstrumentPort(m_ports, port);
        if (r != 0 && r != 1) {
            // A port without a device stays silent; one whose device exists says why it
            // cannot be used.
            PortTrouble trouble{port, r, m_provider.lastOpenProblem(port)};
            if (r == kComNoDevice && trouble.problem.kind == PortOpenProblem::Kind::None) continue;
            m_log.appendEvent(portTroubleLine(trouble));
            m_troubles.push_back(std::move(trouble));
            m_ports.CloseCom(port);
            continue;
        }
        if (r != 0) {
            m_log.appendEvent(comText(port) + ":Error:" + std::to_string(r));
            m_ports.CloseCom(port);
            continue;
        }

        const int n = t.InstrumentCount;
        ComPort& link = *m_ports.port(port);
        if (hearsTemperatureStream(link, m_clock, seconds(kStreamFirstByte),
                                   seconds(kStreamListen))) {
            stopStream(link, port);
        }
        r = ReadConfInfo(link, m_clock, bytesOf(m_records->eeprom[n]));
        if (r == kWrongEcho && !stopping()) {
            // The wait before the second read listens too: a slow stream shows here.
            const Clock::TimePoint waitEnd = m_clock.now() + seconds(1.0);
            link.flushInput();
            if (hearsTemperatureStream(link, m_clock, seconds(1.0), seconds(1.0)))
                stopStream(link, port);
            const Clock::Duration rest = waitEnd - m_clock.now();
            if (rest > Clock::Duration::zero()) m_clock.delay(rest);
            r = ReadConfInfo(link, m_clock, bytesOf(m_records->eeprom[n]));
        }
        if (r != 0) {
            m_log.appendEvent(r == kWrongEcho
                                  ? comText(port) + ":No instrument found"
                                  : comText(port) + ": error:" + std::to_string(r) + " !");
            ResetDevFile(*m_records, n);
            ResetDeviceRecords(*m_records, n);
            m_ports.CloseCom(port);
            continue;
        }
        registerInstrument(n, port);
        if (t.InstrumentCount == kMaxInstruments) break;
    }
    setPort(0);
}

void PortScan::stopStream(ComPort& link, int port) {
    // Sent only to a port that streams temperature records: nothing else hears it.
    const int r = StopAcquiHD(link, m_clock);
    m_clock.delay(seconds(kStreamSettle));
    link.flushInput();
    m_log.appendEvent(comText(port) + (r == 0 ? ":Temperature stream stopped before identification"
                                             : ":Temperature stream found, stop not acknowledged"));
}

// The channel count is clamped first, since the total and the channel thread's loop both rely on
// it. FirstChannel is taken before the total grows: Instruments with 16 and 8 channels start at 0
// and 16, and the total ends at 24.
void PortScan::registerInstrument(int n, int port) {
    InstrumentTable& t = m_records->table;
    DeviceEEprom& e = m_records->eeprom[n];

    // The records hold 16 channels: a count outside 1..16 is taken as the nearest.
    e.ChannelCount =
        static_cast<std::int8_t>(std::clamp<int>(e.ChannelCount, 1, kChannelsPerInstrument));
    const std::string serial = serialText(e.SerialNumber);
    t.ComPort[n] = port;
    m_log.appendEvent(comText(port) + ":Found " + std::string(TypeName(e.TypeCode)) + " serial " +
                      serial + " (Instrument " + std::to_string(n + 1) + ")");
    if (m_files.LoadDevFile(n, serial) != 0) ResetDevFile(*m_records, n);
    DevFile& f = m_records->devFile[n];
    // Set after the file is loaded or reset, so that neither step can overwrite these two fields.
    f.FirstChannel = static_cast<std::uint16_t>(t.TotalChannels);
    f.PortFlag = m_flags[static_cast<std::size_t>(port - 1)] == 1 ? 1 : 0;
    // Every channel counts, whether its block is read or given up.
    t.TotalChannels += e.ChannelCount;
    t.InstrumentCount = n + 1;

    // From here on slot n's blocks and this port belong to the channel thread; this thread
    // moves on to the next port.
    ComPort& link = *m_ports.port(port);
    m_channelThreads.emplace_back(m_clock, [this, n, &link] { readChannels(n, link); });
}

// Each channel block gets up to six tries, 0.1 s apart. After the sixth failure the error is
// logged and the next channel follows a second later with a fresh retry count, so one bad block
// does not end the Instrument's reading.
void PortScan::readChannels(int n, ComPort& link) {
    const DeviceEEprom& e = m_records->eeprom[n];
    int retries = 0;
    for (int ch = 0; ch < e.ChannelCount && !stopping(); ++ch) {
        setChannel(n, ch + 1);
        while (!stopping()) {
            const int r = ReadCHInfo(link, m_clock, ch, bytesOf(m_records->channels[ch][n]));
            if (r == 0) {
                if (hasLocalChannelInfo(e.TypeCode)) {
                    m_clock.delay(seconds(0.1));
                    std::uint8_t info[16] = {};
                    // A failure here is not retried or logged; the channel block stays as it was
                    // read.
                    if (ReadLocalCHInfo(link, m_clock, ch, info) == 0) {
                        applyLocalChannelInfo(m_records->channels[ch][n], info);
                    }
                }
                retries = 0;
                break;
            }
            if (retries < 5) {
                ++retries;
                m_clock.delay(seconds(0.1));
                continue;
            }
            // The channel counts from 0 here but from 1 in the status line: ch6 is "channel 7"
            // there.
            m_log.appendEvent("  ERR:" + std::to_string(r) + " while loading ch" +
                              std::to_string(ch) + " parameters for Instrument " +
                              std::to_string(n + 1));
            m_clock.delay(seconds(1.0));
            retries = 0;
            break;
        }
    }
    // Channel 0 drops this slot from the status line, also after a cancel.
    setChannel(n, 0);
}

}  // namespace tvx
