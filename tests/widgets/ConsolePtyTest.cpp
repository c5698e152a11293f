// The console and the Modbus dialog against simulated Instruments on real pseudo-terminals,
// through the termios layer and the system clock, as the program runs them: a console line
// and its answer; an answer without end that streams while the window keeps working and
// ends when Acquisition starts; the Modbus settings read, written and read back.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "PtyWindowFixture.h"
#include "WaitFor.h"
#include "app/widgets/ModbusDialog.h"
#include "console/widgets/ConsoleTextBox.h"
#include "console/widgets/ConsoleWindow.h"

namespace tvx {
namespace {

// Longer than a busy machine stalls this program; the limit of every wait here.
constexpr Clock::Duration kStalledSilence = seconds(2.0);
constexpr int kWaitLimitMs = 30000;

class ConsolePtyTest : public test::PtyWindowFixture {
  protected:
    // Simulated Instruments on COM1, COM2, ...; the user's scan finds them.
    void start(std::initializer_list<const char*> profiles) {
        ASSERT_NO_FATAL_FAILURE(startWith(profiles));
        window->show();
        app->MenuFndInst();
        app->waitForScan();
        ASSERT_EQ(app->station().records.table.InstrumentCount, int(profiles.size()));
    }

    // The console's exchange ends when the Instrument stays silent for one read time-out
    // (0.2 s after the scan). A real Instrument's answer waits in the port's input queue
    // while a busy machine keeps the program from running; the simulated ones answer from
    // threads of this test program, so a stall of the program silences them too, and the
    // console would take the stall for the end of the answer. Their ports get a read
    // time-out that outlasts such a stall: a silence still ends the exchange, only later.
    void allowForStalls() {
        const InstrumentTable& t = app->station().records.table;
        for (int slot = 0; slot < t.InstrumentCount; ++slot) {
            ASSERT_EQ(app->comPorts().SetComTime(t.ComPort[slot], kStalledSilence), 0);
        }
    }

    ConsoleWindow* consoleWindow() const {
        for (ConsoleWindow* w : window->findChildren<ConsoleWindow*>())
            if (w->isVisible()) return w;
        return nullptr;
    }
    ConsoleTextBox* textBox() const {
        return consoleWindow()->findChild<ConsoleTextBox*>("consoleText");
    }
    void type(const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(textBox(), &press);
        }
    }
    void pressEnter() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(textBox(), &press);
    }
    ModbusDialog* modbusDialog() const {
        for (ModbusDialog* d : window->findChildren<ModbusDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    }
};

TEST_F(ConsolePtyTest, lineAnswerAndAnEndlessAnswerThatAcquisitionEnds) {
    start({"type=17,channels=1,serial=PTY-C1", "type=17,channels=1,serial=PTY-C2,fault=endless"});
    ASSERT_NO_FATAL_FAILURE(allowForStalls());
    window->findChild<QAbstractButton*>("consoleButton")->click();
    ASSERT_NE(consoleWindow(), nullptr);

    type("help");
    pressEnter();
    ASSERT_TRUE(test::waitFor([this] { return !console->busy(); }, kWaitLimitMs));
    const QString help = textBox()->toPlainText();
    EXPECT_TRUE(help.startsWith("help\n\nCommands:\n  ta+ / ta-")) << help.toStdString();
    EXPECT_TRUE(help.endsWith("serial number\n>"));

    // Instrument 2 answers without end, at 9600 baud: the answer shows as it arrives.
    console->SelComboAdd("2");
    type("dump");
    pressEnter();
    int growing = 0;
    qsizetype seen = textBox()->toPlainText().size();
    ASSERT_TRUE(test::waitFor(
        [&] {
            const qsizetype now = textBox()->toPlainText().size();
            if (now > seen) ++growing;
            seen = now;
            return growing >= 3;
        },
        kWaitLimitMs));
    EXPECT_TRUE(console->busy());
    type("x");
    pressEnter();  // refused while the answer streams: the line stays
    EXPECT_EQ(console->line(), "x");

    // Acquisition ends the exchange first and closes the console; the Instrument took the
    // start command (which ends its answer) and streams.
    app->ChangeDevice(kAcquisitionView);
    EXPECT_EQ(app->operatingMode(), OperatingMode::Acquisition);
    EXPECT_FALSE(console->busy());
    EXPECT_EQ(consoleWindow(), nullptr);
    bool streaming = false;
    ASSERT_TRUE(test::waitFor(
        [&] {
            instruments[1].withEngine(
                [&](SimInstrument& e) { streaming = e.streaming() && !e.endlessAnswer(); });
            return streaming;
        },
        kWaitLimitMs));
}

TEST_F(ConsolePtyTest, theAnswerToALineLongerThanTheTimeOutOnTheLineIsNotLost) {
    // A line at 9600 baud: 1.04 ms a character. 300 characters are 0.31 s on the line, longer
    // than the answer's time-out of 0.2 s, which therefore counts from the line's end.
    start({"type=17,channels=1,serial=PTY-LONG,baud=9600"});
    window->findChild<QAbstractButton*>("consoleButton")->click();
    ASSERT_NE(consoleWindow(), nullptr);
    const QString line = QStringLiteral("note ") + QString(295, QChar(u'a'));
    type(line);
    ASSERT_EQ(console->line().size(), 300u);
    pressEnter();
    ASSERT_TRUE(test::waitFor([this] { return !console->busy(); }, kWaitLimitMs));
    const QString shown = textBox()->toPlainText();
    EXPECT_TRUE(shown.endsWith("\nUnknown command: " + line + "\n>"))
        << shown.right(80).toStdString();
}

TEST_F(ConsolePtyTest, modbusSettingsAreReadWrittenAndReadBack) {
    start({"type=17,channels=1,serial=PTY-MB,mb=1:0:17"});
    auto* button = window->findChild<QAbstractButton*>("modbusButton");
    button->click();
    ModbusDialog* dialog = modbusDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->statusText(), "1:Merrow 871 serial:PTY-MB");
    EXPECT_EQ(dialog->baudOption(), 1);
    EXPECT_EQ(dialog->stopOption(), 0);
    EXPECT_EQ(dialog->address(), 17);

    dialog->findChild<QAbstractButton*>("modbusBaud4")->click();
    dialog->findChild<QAbstractButton*>("modbusStop1")->click();
    dialog->findChild<QSpinBox*>("modbusAddress")->setValue(123);
    dialog->findChild<QAbstractButton*>("modbusOk")->click();
    EXPECT_TRUE(dialogs.saw("Stop bit on the Merrow 871 will be 1."));
    EXPECT_FALSE(dialogs.saw("while writing"));
    EXPECT_FALSE(app->openWindows().modbus);

    button->click();
    dialog = modbusDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->baudOption(), 4);
    EXPECT_EQ(dialog->stopOption(), 1);
    EXPECT_EQ(dialog->address(), 123);
}

}  // namespace
}  // namespace tvx
