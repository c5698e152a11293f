#include "app/InstrumentRecovery.h"

#include "model/InstrumentFiles.h"
#include "serialcmd/AcquisitionCommands.h"
#include "serialcmd/BlockTransfer.h"

namespace tvx {

InstrumentRecovery::InstrumentRecovery(Clock& clock, PortProvider& ports, TaskRunnerFactory workers)
    : m_clock(clock), m_ports(ports), m_workers(std::move(workers)) {}

InstrumentRecovery::~InstrumentRecovery() {
    reset();
}

void InstrumentRecovery::lost(int slot, const Instrument& instrument, int error) {
    if (slot < 0 || slot >= kMaxInstruments) return;
    Watch& w = m_watch[static_cast<std::size_t>(slot)];
    const Clock::TimePoint now = m_clock.now();
    w = Watch{true, true, false, now, now + kAttemptInterval, instrument};
    push(RecoveryEvent{
        RecoveryEvent::Kind::Lost, slot, instrument.com, error, 0.0, instrument.serial, {}});
}

bool InstrumentRecovery::watching(int slot) const {
    return slot >= 0 && slot < kMaxInstruments && m_watch[static_cast<std::size_t>(slot)].watching;
}

std::unique_ptr<ComPort> InstrumentRecovery::poll(int slot) {
    if (!watching(slot)) return nullptr;
    const auto i = static_cast<std::size_t>(slot);
    Watch& w = m_watch[i];
    const Clock::TimePoint now = m_clock.now();

    std::optional<Result> result;
    {
        std::lock_guard lock(m_mutex);
        result.swap(m_results[i]);
    }
    if (result) {
        w.inFlight = false;
        switch (result->outcome) {
            case Outcome::Resumed:
                w.watching = false;
                push(RecoveryEvent{RecoveryEvent::Kind::Resumed, slot, w.instrument.com,
                                   result->code,
                                   std::chrono::duration<double>(now - w.lostAt).count(),
                                   w.instrument.serial, w.instrument.serial});
                return std::move(result->port);
            case Outcome::OtherInstrument:
                w.verify = false;
                push(RecoveryEvent{RecoveryEvent::Kind::OtherInstrument, slot, w.instrument.com, 0,
                                   0.0, w.instrument.serial, result->serialFound});
                break;
            case Outcome::Absent:
                w.verify = true;  // whatever answered before has gone: the next device is checked
                break;
            case Outcome::Present:
            case Outcome::NoAnswer:
                break;
        }
    }

    if (!w.inFlight && now >= w.nextAttempt) {
        if (!m_worker) m_worker = m_workers();
        if (m_worker) {
            w.inFlight = true;
            w.nextAttempt = now + kAttemptInterval;
            m_worker->post([this, request = Request{slot, w.instrument, w.verify}] {
                Result r = attempt(request);
                std::lock_guard lock(m_mutex);
                m_results[static_cast<std::size_t>(request.slot)] = std::move(r);
            });
        }
    }
    return nullptr;
}

InstrumentRecovery::Result InstrumentRecovery::attempt(const Request& request) {
    Result result;
    std::unique_ptr<ComPort> port;
    // The settings of the scan: 9600 baud, 8 data bits, no parity, 1 stop bit.
    const int opened = m_ports.open(request.instrument.com, PortSettings{}, port);
    if (opened != 0 || !port) {
        result.outcome = Outcome::Absent;
        result.code = opened != 0 ? opened : kComUnknownError;
        return result;
    }
    if (!request.verify) {
        result.outcome = Outcome::Present;
        return result;  // closes the port: nothing is said to a device that is not ours
    }
    port->setTimeout(seconds(0.2));
    const int type = request.instrument.typeCode;
    // An Instrument that only lost its cable still streams, and the records would stand
    // where the block's echo is awaited: the stream stops first (the block read discards
    // what came before its command).
    (void)StartStopAcqui(*port, type, 0);
    DeviceEEprom block{};
    int r = m_ending ? kComNotOpen : ReadConfInfo(*port, m_clock, bytesOf(block));
    if (r == kWrongEcho && !m_ending) {  // as the scan does: one more try a second later
        m_clock.delay(seconds(1.0));
        r = m_ending ? kComNotOpen : ReadConfInfo(*port, m_clock, bytesOf(block));
    }
    if (r != 0) {
        result.outcome = Outcome::NoAnswer;
        result.code = r;
        return result;
    }
    const std::string serial = serialText(block.SerialNumber);
    if (m_ending) {  // Acquisition ends: the stream is not started again
        result.outcome = Outcome::NoAnswer;
        result.code = kComNotOpen;
        return result;
    }
    if (serial != request.instrument.serial) {
        result.outcome = Outcome::OtherInstrument;
        result.serialFound = serial;
        return result;
    }
    result.outcome = Outcome::Resumed;
    result.code = StartStopAcqui(*port, type, 1);
    result.port = std::move(port);
    return result;
}

void InstrumentRecovery::push(RecoveryEvent event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
}

std::vector<RecoveryEvent> InstrumentRecovery::takeEvents() {
    std::lock_guard lock(m_mutex);
    std::vector<RecoveryEvent> events;
    events.swap(m_events);
    return events;
}

void InstrumentRecovery::reset() {
    m_ending = true;
    m_worker.reset();  // finishes the attempt that runs, drops the others
    m_ending = false;
    std::lock_guard lock(m_mutex);
    for (auto& r : m_results) r.reset();  // a port handed back and not taken closes
    m_watch.fill(Watch{});
}

}  // namespace tvx
