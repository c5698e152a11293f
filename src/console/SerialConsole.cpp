#include "console/SerialConsole.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <thread>

#include "model/CoreState.h"
#include "model/InstrumentFiles.h"
#include "model/Station.h"
#include "platform/Clock.h"
#include "platform/ComPorts.h"
#include "platform/Dialogs.h"
#include "serialcmd/BlockTransfer.h"

namespace tvx {

namespace {

constexpr std::string_view kTaPlus = "ta+";
constexpr Clock::Duration kZeroBytePause = seconds(0.01);

}  // namespace

// One exchange: the worker thread and what it hands to the user-interface thread.
struct SerialConsole::Exchange {
    std::mutex mutex;
    std::string received;      // bytes for the text box not yet taken (guarded)
    bool finished = false;     // the worker has ended (guarded)
    bool wakePending = false;  // a wake-up was sent and not yet answered (guarded)
    std::atomic<bool> cancel{false};
    Waker waker;
    std::thread thread;

    // Worker side: queues `c` for the text box (nullopt: the worker has ended) and wakes the
    // user-interface thread unless a wake-up is already on its way.
    void deliver(std::optional<char> c) {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            if (c) {
                received += *c;
            } else {
                finished = true;
            }
            if (!wakePending) wake = wakePending = true;
        }
        if (wake && waker) waker();
    }

    // Sends `line` and CR, then reads the answer (the console's rules in the header).
    void run(ComPort& port, Clock& clock, const std::string& line) {
        port.flushInput();
        for (char c : line) port.writeByte(static_cast<std::uint8_t>(c));
        port.writeByte(kCR);
        // The answer's time-out counts from when the Instrument has the whole line: a long
        // line takes longer than the time-out to go out at 9600 baud.
        (void)port.drain();
        for (int count = 0; count < kConsoleAnswerMax && !cancel; ++count) {
            const int b = port.readByte();
            if (b < 0) break;  // silent for one read time-out, or the device failed
            if (b == 0) {
                clock.delay(kZeroBytePause);
            } else if (b != kCR) {
                deliver(static_cast<char>(b));
            }
        }
        deliver(std::nullopt);
    }
};

SerialConsole::SerialConsole(Station& station, const CoreState& core, ComPorts& ports, Clock& clock,
                             Dialogs& dialogs)
    : m_station(station), m_core(core), m_ports(ports), m_clock(clock), m_dialogs(dialogs) {}

SerialConsole::~SerialConsole() {
    m_listener = nullptr;  // the window may be gone already
    endExchange();
}

void SerialConsole::notify(WindowEvent event) const {
    if (m_listener) m_listener(event);
}

void SerialConsole::appendText(std::string_view text) {
    m_text += text;
    notify(WindowEvent::TextWaiting);
}

std::string SerialConsole::takeText() {
    std::string text;
    text.swap(m_text);
    return text;
}

bool SerialConsole::knownInstrument(int slot) const {
    const InstrumentRecords& r = m_station.records;
    return slot >= 0 && slot < kMaxInstruments && slot < r.table.InstrumentCount &&
           r.eeprom[slot].TypeCode != 0;
}

std::string SerialConsole::selectorItem(int slot) const {
    if (slot < 0 || slot >= kMaxInstruments) return {};
    const DeviceEEprom& e = m_station.records.eeprom[slot];
    return std::to_string(slot + 1) + " (COM" +
           std::to_string(m_station.records.table.ComPort[slot]) + ") " +
           std::string(TypeName(e.TypeCode)) + "  " + serialText(e.SerialNumber);
}

void SerialConsole::OpenConsole() {
    // The console talks on the Instruments' ports, which the acquisition thread reads, and
    // which a scan owns until it ends.
    if (m_core.operatingMode() == OperatingMode::Acquisition || m_core.scanInProgress()) return;
    if (m_open) {
        notify(WindowEvent::Raised);
        return;
    }
    m_open = true;
    m_title.clear();
    m_items.clear();
    m_text.clear();
    notify(WindowEvent::Opened);
    m_lineCount = 0;
    if (m_station.records.table.InstrumentCount == 0) {
        m_dialogs.message("Console", "No Instrument found.");
        CloseConsole();
        return;
    }
    m_title = kConsoleTitle;
    fillSelector();
}

void SerialConsole::fillSelector() {
    m_items.clear();
    const int count = std::min(m_station.records.table.InstrumentCount, kMaxInstruments);
    for (int slot = 0; slot < count; ++slot) m_items.push_back(selectorItem(slot));
    m_consoleInstrument = 0;
    notify(WindowEvent::Filled);
}

void SerialConsole::CloseConsole() {
    endExchange();
    const bool wasOpen = m_open;
    m_open = false;
    if (wasOpen) notify(WindowEvent::Closed);
}

void SerialConsole::instrumentsChanged() {
    if (!m_open) return;
    endExchange();
    if (m_station.records.table.InstrumentCount == 0) {
        CloseConsole();
    } else {
        fillSelector();
    }
}

void SerialConsole::SelComboAdd(std::string_view itemText) {
    int number = 0;
    const auto [end, ec] =
        std::from_chars(itemText.data(), itemText.data() + itemText.size(), number);
    if (ec != std::errc() || end == itemText.data()) return;
    if (knownInstrument(number - 1)) m_consoleInstrument = number - 1;
}

void SerialConsole::textinput(int key) {
    if (!m_open) return;
    if (key == kConsoleEnterKey) {
        if (m_busy) return;
        m_busy = true;
        appendText("\n");
        if (line().ends_with(kTaPlus)) {
            m_lineCount -= static_cast<int>(kTaPlus.size());
            appendText(kConsoleTaPlusRefusal);
            m_busy = false;
            return;
        }
        startExchange();
        return;
    }
    if (key >= 0 && key < 256 && m_lineCount < kConsoleLineMax) {
        m_line[static_cast<std::size_t>(m_lineCount++)] = static_cast<char>(key);
    }
}

void SerialConsole::startExchange() {
    const std::string sent(line());
    m_line[static_cast<std::size_t>(m_lineCount)] = '\0';
    m_lineCount = 0;

    const int slot = m_consoleInstrument;
    ComPort* port =
        knownInstrument(slot) ? m_ports.port(m_station.records.table.ComPort[slot]) : nullptr;
    if (port == nullptr) {  // nothing to talk to: the line is dropped
        m_busy = false;
        return;
    }
    m_exchange = std::make_unique<Exchange>();
    m_exchange->waker = m_waker;
    Exchange& ex = *m_exchange;
    Clock& clock = m_clock;
    ex.thread = std::thread([&ex, port, &clock, sent] { ex.run(*port, clock, sent); });
    notify(WindowEvent::BusyChanged);
}

void SerialConsole::pollExchange() {
    if (!m_exchange) return;
    std::string received;
    bool finished = false;
    {
        std::lock_guard lock(m_exchange->mutex);
        received.swap(m_exchange->received);
        finished = m_exchange->finished;
        m_exchange->wakePending = false;
    }
    if (finished) {
        if (m_exchange->thread.joinable()) m_exchange->thread.join();
        m_exchange.reset();
    }
    if (!received.empty()) appendText(received);
    if (finished) {
        m_busy = false;
        notify(WindowEvent::BusyChanged);
    }
}

void SerialConsole::endExchange() {
    if (!m_exchange) return;
    m_exchange->cancel = true;
    waitForExchange();
}

void SerialConsole::waitForExchange() {
    if (!m_exchange) return;
    if (m_exchange->thread.joinable()) m_exchange->thread.join();
    pollExchange();
}

}  // namespace tvx
