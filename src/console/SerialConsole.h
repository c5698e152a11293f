#pragma once
// The serial console: the user types command lines to one Instrument and reads its answers
// as raw text. This is the console's logic; a window of its own shows it (ConsoleWindow)
// and hands it the key presses and the selector's choice.
//
// Line rules (textinput): a key whose code is below 256 is a character and is recorded in
// ConsoleLine (at most kConsoleLineMax of them; later ones before Enter are not recorded,
// although the text box still shows them). Other keys (editing, movement) change nothing.
// Enter while no exchange runs: a line break goes to the text box; a line ending in "ta+"
// loses those three characters and is refused with kConsoleTaPlusRefusal; any other line is
// sent, byte by byte and followed by CR, to the Instrument in slot ConsoleInstrument after
// its port's input queue was flushed, and, once the line has left the port (ComPort::drain),
// the answer is read one byte at a time until a read times out (or fails) or
// kConsoleAnswerMax bytes came: a 0 byte makes the console wait
// 0.01 s, CR is dropped, every other byte goes to the text box as one character (Latin-1).
// Enter while an exchange runs is ignored (the busy flag).
//
// Threads: the exchange runs on a worker thread of its own so that the window keeps
// painting and the program keeps answering while an answer streams in (up to 9600 bytes,
// about 10 s at 9600 baud). Everything else, and every public function, runs on the
// user-interface thread. The worker calls the waker (any thread) when bytes are waiting or
// it has ended; the user-interface thread then calls pollExchange(), which hands the bytes to
// the text box and, once the worker has ended, clears the busy flag. No other code may use
// the Instrument's port while the worker runs: every operation that talks on a port or
// closes one first calls endExchange() (the core does so through PortUser::releasePorts).
//
// The console reads the station's records, asks the core whether it may talk on the ports
// (CoreState) and talks on the core's open ports; all of them must outlive it. Whoever builds
// it adds it to the core's PortUsers.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/PortUser.h"
#include "model/WindowEvent.h"

namespace tvx {

class Clock;
class ComPorts;
class CoreState;
class Dialogs;
class Station;

// Key codes of textinput: 0..255 a character; the Enter key; anything else from 256 on is a
// key that produces no character (editing and movement keys, shortcuts).
inline constexpr int kConsoleEnterKey = 0x0D00;
inline constexpr int kConsoleLineMax = 511;
inline constexpr int kConsoleAnswerMax = 9600;
inline constexpr std::string_view kConsoleTitle = "Termivox Console";
inline constexpr std::string_view kConsoleTaPlusRefusal = "Can't send ta+ using Quorvex Console";

// What the console window must do (WindowEvent); it reads what to show from the
// SerialConsole:
//   Opened       create and show the (empty, untitled) console panel
//   Raised       bring the existing panel to the front
//   Filled       show title() and selectorItems(), the first item as the shown value
//   TextWaiting  append takeText() to the text box
//   BusyChanged  busy() changed
//   Closed       discard the panel

class SerialConsole final : public PortUser {
  public:
    using Listener = std::function<void(WindowEvent)>;
    // Asks the user-interface thread to call pollExchange() soon. Called on the worker.
    using Waker = std::function<void()>;

    // `ports`: the core's open ports; `dialogs` shows the console's popup.
    SerialConsole(Station& station, const CoreState& core, ComPorts& ports, Clock& clock,
                  Dialogs& dialogs);
    ~SerialConsole() override;  // ends a running exchange
    SerialConsole(const SerialConsole&) = delete;
    SerialConsole& operator=(const SerialConsole&) = delete;

    // The console button and the main menu entry.
    void Open_console() { OpenConsole(); }
    void MenuOpenConsole() { OpenConsole(); }
    // The console's close button and its menu entry.
    void Close_console() { CloseConsole(); }
    void CloseConsoleMenu() { CloseConsole(); }

    // Opens and fills the console; a second request while it is open only raises it. With no
    // Instrument known: the popup "Console" / "No Instrument found." and the console closes.
    void OpenConsole();
    // Ends a running exchange, discards the panel and clears the open flag. Harmless when
    // closed.
    void CloseConsole();

    // A key press in the text box (rules above). Does nothing while the console is closed.
    void textinput(int key);

    // The selector's choice, as the item text: ConsoleInstrument becomes the Instrument
    // number it starts with, minus 1. A text that does not start with the number of a known
    // Instrument (1..InstrumentCount, holding an Instrument) changes nothing.
    void SelComboAdd(std::string_view itemText);

    // ---- PortUser ------------------------------------------------------------------------
    // endExchange().
    void releasePorts() override { endExchange(); }
    // The scan found its Instruments: an open console lists them again (ConsoleInstrument 0),
    // or closes when there are none.
    void instrumentsChanged() override;
    // CloseConsole().
    void closeForModeSwitch() override { CloseConsole(); }

    // Hands what the worker received to the text box and, once the worker has ended, joins it
    // and clears the busy flag.
    void pollExchange();
    // Stops a running exchange at its next byte and waits for the worker (about one read
    // time-out at most); the answer shown so far stays. Harmless when none runs.
    void endExchange();
    // Waits until a running exchange has ended by itself, then polls it. For callers that
    // want the whole answer now (tests, scripted use); blocks up to the 9600-byte limit.
    void waitForExchange();

    // ---- state ----------------------------------------------------------------------------
    [[nodiscard]] bool open() const { return m_open; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] int consoleInstrument() const { return m_consoleInstrument; }
    // Characters typed since the last send.
    [[nodiscard]] std::string_view line() const {
        return {m_line.data(), static_cast<std::size_t>(m_lineCount)};
    }
    [[nodiscard]] const std::string& title() const { return m_title; }
    [[nodiscard]] const std::vector<std::string>& selectorItems() const { return m_items; }
    // The text for the text box since the last call, one character per byte (Latin-1),
    // "\n" for a line break.
    [[nodiscard]] std::string takeText();

    // One listener (the console window's owner); an empty function removes it.
    void setListener(Listener listener) { m_listener = std::move(listener); }
    // Taken by each exchange when it starts.
    void setWaker(Waker waker) { m_waker = std::move(waker); }

    // The selector item of `slot`: "%d (COM%d) %s  %s" with slot + 1, its COM port, its model
    // name and its serial number (two spaces before the serial number).
    [[nodiscard]] std::string selectorItem(int slot) const;

  private:
    struct Exchange;

    void notify(WindowEvent event) const;
    void appendText(std::string_view text);
    void fillSelector();
    void startExchange();
    [[nodiscard]] bool knownInstrument(int slot) const;

    Station& m_station;
    const CoreState& m_core;
    ComPorts& m_ports;
    Clock& m_clock;
    Dialogs& m_dialogs;
    bool m_open = false;
    bool m_busy = false;
    std::array<char, kConsoleLineMax + 1> m_line{};  // ConsoleLine; the send ends it with 0
    int m_lineCount = 0;
    int m_consoleInstrument = 0;
    std::string m_title;
    std::vector<std::string> m_items;
    std::string m_text;
    Listener m_listener;
    Waker m_waker;
    std::unique_ptr<Exchange> m_exchange;
};

}  // namespace tvx
