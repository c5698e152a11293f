#pragma once
// The serial work of the COM port scan, done away from the user-interface thread.
//
// One thread tries COM1..COM32 in order. As soon as it has identified an Instrument, that
// Instrument's channel blocks are read on a thread of its own, on the Instrument's own
// port, while the next ports are tried and the other Instruments' channel blocks are read:
// the scan lasts about as long as its slowest Instrument instead of the sum of all. Slots,
// FirstChannel, TotalChannels, the Instrument files and the event lines come out as a scan
// of one port after the other would make them; only an Instrument's channel-block error
// lines may come after lines of later ports.
//
// The records the scan fills and the ports it opens are its own until it has ended; the
// application then takes them over on its user-interface thread (records(), ports()).

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/PortProblems.h"
#include "model/InstrumentFiles.h"
#include "model/Records.h"
#include "platform/ClockThread.h"
#include "platform/ComPorts.h"

namespace tvx {

class EventSink;
struct SettingsRecord;

// Where a scan stands, for the status line.
struct ScanProgress {
    int port = 0;  // the COM port being tried; 0 before the first and after the last
    std::array<int, kMaxInstruments>
        channel{};  // per slot, the channel being read (1-based); 0 none
    std::array<int, kMaxInstruments> channelCount{};  // per slot, its ChannelCount
};

// The status line during a scan, for example
// "Scanning COM5 ... | Instrument 1: channel 7 of 16".
[[nodiscard]] std::string scanStatusText(const ScanProgress& progress);

// Opens COM `port` in `ports` as the Instruments need it (9600 baud, 8N1, queues of 2048
// and 512 bytes, 0.2 s time-out). Returns 0; the negative code of the open; or 1 when the
// time-out could not be set (the port then stays open).
int openInstrumentPort(ComPorts& ports, int port);
// The same with other line settings (a file transfer's); the same time-out.
int openInstrumentPort(ComPorts& ports, int port, const PortSettings& settings);

class PortScan {
  public:
    using Notify = std::function<void()>;

    // `start` holds the records as the scan begins (all four slots reset); `previousPorts`
    // are the ports of the previous scan, one per slot it had, closed 0.3 s apart before
    // the first port is tried (an empty pointer stands for a port already closed). The
    // excluded ports and port flags are taken from `settings` now. `clock`, `provider` and
    // `log` must outlive the scan; `log` must accept events from any thread.
    PortScan(Clock& clock, PortProvider& provider, EventSink& log, const InstrumentRecords& start,
             std::vector<std::unique_ptr<ComPort>> previousPorts, const SettingsRecord& settings,
             std::string dataFolder);
    // Cancels the scan and waits for its threads.
    ~PortScan();
    PortScan(const PortScan&) = delete;
    PortScan& operator=(const PortScan&) = delete;

    // Starts the scan. `progress` is called on a scan thread after each change of
    // progress(); `finished` once, as the last act of the scan, after every other thread
    // of the scan has ended. Neither may block for long.
    void start(Notify progress, Notify finished);

    // Asks the scan to stop before its next exchange with a port. Any thread.
    void cancel() { m_cancel = true; }
    // True when a cancel cut the scan short: a port or a channel block was left untried.
    [[nodiscard]] bool interrupted() const { return m_interrupted.load(); }

    // Waits until the scan has ended (`finished` has returned), without taking part in
    // the clock's time. One thread at a time.
    void join();
    [[nodiscard]] ScanProgress progress() const;

    // What the scan found: read only after join(). The Instruments' ports are
    // open in ports() under their numbers in records().table.ComPort.
    [[nodiscard]] InstrumentRecords& records() { return *m_records; }
    [[nodiscard]] ComPorts& ports() { return m_ports; }
    // The ports that exist but could not be opened, in port order: read only after join().
    [[nodiscard]] const std::vector<PortTrouble>& troubles() const { return m_troubles; }

  private:
    void run();
    // True once cancelled; notes that the scan was cut short.
    bool stopping();
    void identify();
    // Stops the temperature stream of an Instrument that was left streaming, so that it
    // answers the configuration read; says so in an event line.
    void stopStream(ComPort& link, int port);
    void registerInstrument(int slot, int port);
    void readChannels(int slot, ComPort& link);
    void setPort(int port);
    void setChannel(int slot, int channel);

    Clock& m_clock;
    EventSink& m_log;
    PortProvider& m_provider;
    std::vector<PortTrouble> m_troubles;  // the identification thread's
    std::unique_ptr<InstrumentRecords> m_records;
    ComPorts m_ports;
    std::vector<std::unique_ptr<ComPort>> m_previousPorts;
    std::array<int, 32> m_excluded{};
    std::array<int, 32> m_flags{};
    std::string m_dataFolder;
    InstrumentFiles m_files;

    Notify m_progressChanged;
    Notify m_finishedNotify;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_interrupted{false};
    std::thread m_thread;                       // runs the identification, then waits for the rest
    std::vector<ClockThread> m_channelThreads;  // one per Instrument found

    mutable std::mutex m_mutex;  // guards m_progress
    ScanProgress m_progress;
};

}  // namespace tvx
