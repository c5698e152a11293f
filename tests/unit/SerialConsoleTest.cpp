// The serial console's logic on the real core: simulated Instruments found by a scan, or a
// scripted port for the answer rules, on the virtual clock. The exchange runs on its worker
// thread as in the program; the tests wait for it before they look.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "AppFixture.h"
#include "console/SerialConsole.h"

namespace tvx {
namespace {

// Both values lie above 0xFF, so neither can be mistaken for one of the Latin-1 characters that
// type() passes.
constexpr int kBackspace = 0x01000003;  // keys without a character, as the window passes them
constexpr int kLeftArrow = 0x01000012;

using Bytes = std::vector<std::uint8_t>;

class SerialConsoleTest : public test::AppFixture {
  protected:
    void SetUp() override {
        app.InitApplication();
        app.SetupMainPanel();
        // The listener logs each event in order and drains the console's text as it is announced.
        // Text is appended, because one answer may be announced in several pieces.
        console.setListener([this](WindowEvent e) {
            events.push_back(e);
            if (e == WindowEvent::TextWaiting) shown += console.takeText();
        });
    }

    // Instruments found by the user's scan, so their ports are open as in the program.
    void scan(std::initializer_list<std::string_view> profiles) {
        // COM numbers follow the order of the profiles, so the first profile is COM 1 and
        // Instrument index 0.
        int com = 1;
        for (auto p : profiles) attach(com++, p);
        app.MenuFndInst();
        app.waitForScan();
        ASSERT_EQ(app.station().records.table.InstrumentCount, int(profiles.size()));
    }
    // One Instrument whose answers the test scripts, on COM 1.
    void scriptedInstrument() {
        // The scan has to come first, while the simulator still answers and can be found. Only
        // then is its responder removed and the scan's own traffic cleared, so that written()
        // starts empty.
        scan({"type=17,channels=1,serial=SCR"});
        port = sims[0]->port();
        port->setResponder(nullptr);
        port->clearWritten();
    }

    // The loop variable is unsigned so that a character such as 0xE9 reaches textinput as 233 and
    // not as a negative number.
    void type(std::string_view keys) {
        for (unsigned char c : keys) console.textinput(c);
    }
    // Enter starts the exchange on the worker thread. Without the wait, a test would look at
    // `shown` and the port while the answer is still being read.
    void enter() {
        console.textinput(kConsoleEnterKey);
        console.waitForExchange();
    }
    std::string written(const std::shared_ptr<ScriptedPort>& p) const {
        const auto w = p->written();
        return std::string(w.begin(), w.end());
    }

    std::vector<WindowEvent> events;
    std::string shown;  // what the text box got
    std::shared_ptr<ScriptedPort> port;
};

TEST_F(SerialConsoleTest, withoutInstrumentsThePopupShowsAndTheConsoleCloses) {
    console.Open_console();
    EXPECT_TRUE(dialogs.saw("No Instrument found."));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].title, "Console");
    // The window opens before the console finds that there is nothing to list, so listeners see a
    // full Opened and Closed pair and no Filled.
    EXPECT_EQ(events, (std::vector{WindowEvent::Opened, WindowEvent::Closed}));
    EXPECT_FALSE(console.open());
}

TEST_F(SerialConsoleTest, opensOnceWithOneSelectorItemPerInstrument) {
    scan({"type=17,channels=2,serial=AB-17", "type=5,channels=1,serial=T5"});
    console.MenuOpenConsole();
    ASSERT_TRUE(console.open());
    EXPECT_EQ(console.title(), "Termivox Console");
    EXPECT_EQ(console.selectorItems(),
              (std::vector<std::string>{"1 (COM1) Merrow 871  AB-17", "2 (COM2) Tolvane  T5"}));
    EXPECT_EQ(console.consoleInstrument(), 0);
    console.Open_console();
    // The first call gives Opened and Filled. The second finds the console open and only raises
    // it, without filling the selector again. This is checked before the close, which would add to
    // the list.
    EXPECT_EQ(events, (std::vector{WindowEvent::Opened, WindowEvent::Filled, WindowEvent::Raised}));
    console.CloseConsoleMenu();
    EXPECT_FALSE(console.open());
}

// The cases share one console and run in order. The leading number counts from 1, so "3 ..."
// selects index 2 and "2" selects index 1. The six texts after that are refused and must leave
// index 1 in place. "12 (COM1)" proves that the whole number is read: its first digit alone would
// select index 0.
TEST_F(SerialConsoleTest, selectorTextPicksOnlyAKnownInstrument) {
    scan({"type=17,serial=A", "type=17,serial=B", "type=5,serial=C"});
    console.Open_console();
    struct Case {
        const char* text;
        int instrument;
    };
    const Case cases[] = {
        {"3 (COM3) Tolvane  C", 2},
        {"2", 1},
        {"4 (COM4) Tolvane  D", 1},
        {"0", 1},
        {"12 (COM1)", 1},
        {"", 1},
        {"x1", 1},
        {"-1", 1},
        {"1 (COM1) Merrow 871  A", 0},
    };
    for (const Case& c : cases) {
        console.SelComboAdd(c.text);
        EXPECT_EQ(console.consoleInstrument(), c.instrument) << c.text;
    }
}

// The console's line is not reset between cases, so their order matters. "xta+" is refused but
// leaves "x", and the next case types "y" and sends "xy\r". Only a line that ends in ta+ is
// refused; "ta+5" goes out.
TEST_F(SerialConsoleTest, lineRulesDecideWhatIsSent) {
    scriptedInstrument();
    console.Open_console();
    struct Case {
        const char* name;
        std::string keys;  // typed before Enter
        std::vector<int> otherKeys;
        std::string sent;   // "" when nothing may be written
        std::string shown;  // what the text box gets from Enter on
        std::string lineAfter;
    };
    const Case cases[] = {
        {"ta+ alone is refused", "ta+", {}, "", "\nCan't send ta+ using Quorvex Console", ""},
        {"the character before ta+ stays",
         "xta+",
         {},
         "",
         "\nCan't send ta+ using Quorvex Console",
         "x"},
        {"it goes with the next line", "y", {}, "xy\r", "\n", ""},
        {"ta+ inside a line is sent", "ta+5", {}, "ta+5\r", "\n", ""},
        {"editing keys change nothing",
         "ab",
         {kBackspace, kLeftArrow, kBackspace},
         "ab\r",
         "\n",
         ""},
        {"Latin-1 characters are recorded", "\xE9\xB0", {}, "\xE9\xB0\r", "\n", ""},
        {"an empty line sends CR", "", {}, "\r", "\n", ""},
        {"511 characters at most",
         std::string(600, 'a'),
         {},
         std::string(511, 'a') + "\r",
         "\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing covers the port and the text box only. As `shown` is emptied before the typing,
        // the expected text also proves that typed characters are not put into it by the console.
        port->clearWritten();
        shown.clear();
        type(c.keys);
        for (int k : c.otherKeys) console.textinput(k);
        enter();
        EXPECT_EQ(written(port), c.sent);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(console.line(), c.lineAfter);
        EXPECT_FALSE(console.busy());
    }
}

TEST_F(SerialConsoleTest, answerBytesFollowTheDisplayRules) {
    scriptedInstrument();
    console.Open_console();
    // The scan and the opening may have flushed the port already, so the test counts from here.
    const int flushes = port->flushCount();
    port->setResponder([](std::span<const std::uint8_t> w, ScriptedPort& p) {
        if (w.size() == 1 && w[0] == '\r') {
            // The explicit length of 14 keeps the characters after the embedded 0 byte, where a
            // plain C string would end. In the display CR and 0 are dropped, LF stays, and 0x01
            // and 0xFF pass unchanged.
            const std::string answer = std::string("\r\nab\r\n\0cd\x01\xFF\n\r>", 14);
            p.feed(Bytes(answer.begin(), answer.end()));
        }
    });
    port->feed(Bytes{'o', 'l', 'd'});  // waiting before the send: flushed, never shown
    type("help");
    const auto before = clock.elapsed();
    const auto delayedBefore = clock.totalDelayed();
    enter();
    EXPECT_EQ(written(port), "help\r");
    EXPECT_EQ(port->flushCount(), flushes + 1);
    // The first "\n" is the console's own for Enter; the second is the LF that opens the answer.
    EXPECT_EQ(shown, std::string("\n\nab\ncd\x01\xFF\n>"));
    // One 0.01 s pause for the 0 byte, then one read time-out of silence ends the answer.
    EXPECT_EQ(clock.totalDelayed() - delayedBefore, seconds(0.01));
    EXPECT_EQ(clock.elapsed() - before, seconds(0.01) + seconds(0.2));
}

TEST_F(SerialConsoleTest, silentInstrumentEndsAfterOneReadTimeOut) {
    scriptedInstrument();
    console.Open_console();
    type("ver");
    const auto before = clock.elapsed();
    enter();
    EXPECT_EQ(clock.elapsed() - before, seconds(0.2));
    EXPECT_EQ(shown, "\n");
    EXPECT_EQ(written(port), "ver\r");
}

TEST_F(SerialConsoleTest, endlessAnswerStopsAfter9600Bytes) {
    scriptedInstrument();
    console.Open_console();
    port->setResponder([](std::span<const std::uint8_t> w, ScriptedPort& p) {
        if (w.size() == 1 && w[0] == '\r') p.feed(Bytes(20000, 'z'));
    });
    type("dump");
    enter();
    EXPECT_EQ(shown, "\n" + std::string(9600, 'z'));
    // The other 10400 bytes stay in the input queue, which shows that the console stops reading
    // instead of reading on and discarding.
    EXPECT_EQ(port->inputQueueLength(), 20000 - 9600);
}

TEST_F(SerialConsoleTest, secondEnterWhileAnAnswerStreamsIsIgnored) {
    scriptedInstrument();
    // The worker waits at its first wake-up until the test has pressed Enter again.
    std::mutex m;
    std::condition_variable cv;
    bool woke = false, release = false;
    console.setWaker([&] {
        // The wait gives up the mutex while it blocks, so the test can take it. Once `release` is
        // true, later wake-ups pass straight through.
        std::unique_lock lock(m);
        woke = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    port->setResponder([](std::span<const std::uint8_t> w, ScriptedPort& p) {
        if (w.size() == 1 && w[0] == '\r') p.feed(Bytes{'o', 'k'});
    });
    console.Open_console();
    type("a");
    // enter() can't be used here: it would wait for an exchange that is held until this test
    // releases it.
    console.textinput(kConsoleEnterKey);
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return woke; });
    }
    EXPECT_TRUE(console.busy());
    // Typing still works during an exchange. Only the Enter is refused, so "b" stays in the line.
    type("b");
    console.textinput(kConsoleEnterKey);  // refused: nothing sent, nothing shown
    EXPECT_EQ(console.line(), "b");
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    console.waitForExchange();
    EXPECT_FALSE(console.busy());
    EXPECT_EQ(written(port), "a\r");
    EXPECT_EQ(shown, "\nok");
    // One change to busy and one back. A third would mean that the refused Enter had touched the
    // state.
    EXPECT_EQ(std::count(events.begin(), events.end(), WindowEvent::BusyChanged), 2);
}

TEST_F(SerialConsoleTest, unpluggedInstrumentEndsTheExchangeWithWhatCame) {
    scriptedInstrument();
    // The port fails at the first wake-up, when "a" has been read and "b" and "c" are still
    // queued. What was read must be shown, and the window stays open.
    console.setWaker([this] { port->failWith(kComIoError); });  // gone after the first byte
    port->setResponder([](std::span<const std::uint8_t> w, ScriptedPort& p) {
        if (w.size() == 1 && w[0] == '\r') p.feed(Bytes{'a', 'b', 'c'});
    });
    console.Open_console();
    type("x");
    enter();
    EXPECT_EQ(shown, "\na");
    EXPECT_FALSE(console.busy());
    EXPECT_TRUE(console.open());
}

TEST_F(SerialConsoleTest, acquisitionAndDisconnectCloseTheConsoleAndAcquisitionDimsIt) {
    scan({"type=17,channels=2,serial=A"});
    EXPECT_TRUE(view.modeControls.consoleEnabled);
    console.Open_console();
    ASSERT_EQ(app.SetOperatingMode(OperatingMode::Acquisition, kAcquisitionView), 0);
    EXPECT_FALSE(console.open());
    EXPECT_FALSE(view.modeControls.consoleEnabled);
    console.Open_console();  // the dimmed command does nothing
    EXPECT_FALSE(console.open());

    // Choosing an Instrument again brings the command back, so the console can be opened for the
    // disconnect half of the test.
    app.ChangeDevice(0);
    EXPECT_TRUE(view.modeControls.consoleEnabled);
    console.Open_console();
    ASSERT_TRUE(console.open());
    app.DisconnectAll();
    EXPECT_FALSE(console.open());
    EXPECT_EQ(events.back(), WindowEvent::Closed);
}

TEST_F(SerialConsoleTest, aScanListsTheInstrumentsAgainOrClosesWhenNoneIsLeft) {
    scan({"type=17,serial=A", "type=5,serial=B"});
    console.Open_console();
    console.SelComboAdd("2");
    ASSERT_EQ(console.consoleInstrument(), 1);
    // COM 2 can't be opened in the next scan, so the selected second Instrument disappears and the
    // selection falls back from index 1 to 0.
    ports.setOpenError(2, kComNoDevice);
    app.MenuFndInst();
    app.waitForScan();
    EXPECT_EQ(console.selectorItems(), (std::vector<std::string>{"1 (COM1) Merrow 871  A"}));
    EXPECT_EQ(console.consoleInstrument(), 0);
    ports.setOpenError(1, kComNoDevice);
    app.MenuFndInst();
    app.waitForScan();
    EXPECT_FALSE(console.open());
}

}  // namespace
}  // namespace tvx
