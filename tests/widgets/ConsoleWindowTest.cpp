// The console window on the real main window and core, with simulated Instruments on scripted
// ports and the virtual clock: opened from the button, keys typed into its text box, the
// answer shown, the selector, the Close commands, and what Acquisition does to it.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>

#include "MainWindowRig.h"
#include "WaitFor.h"
#include "console/widgets/ConsoleTextBox.h"
#include "console/widgets/ConsoleWindow.h"

namespace tvx {
namespace {

// Drives the console from both ends: key events go into its text box, and the tests compare what
// the box then shows with the bytes the simulated Instruments' ports received. scan() comes first,
// since it attaches the Instruments and empties their record of written bytes. The console must
// then be open before control(), key() or shown() is used, because they look inside the visible
// window. enter() runs the event loop until the core's console is idle, so the answer can be
// checked straight after it. The key code test at the end needs no window.
class ConsoleWindowTest : public ::testing::Test {
  protected:
    // Instruments found by the user's scan.
    void scan(std::initializer_list<std::string_view> profiles) {
        // COM ports count from 1 and rig.sims from 0, so the first profile is on COM1 and is read
        // back with sent(0).
        int com = 1;
        for (auto p : profiles) rig.attach(com++, p);
        rig.window.show();
        rig.app.MenuFndInst();
        rig.app.waitForScan();
        ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Configuration);
        // The scan writes to the ports too. With its bytes left in the record, a check such as
        // sent(0) being "snx\r" would fail.
        for (auto& s : rig.sims) s->port()->clearWritten();
    }
    ConsoleWindow* console() const {
        const auto all = rig.window.findChildren<ConsoleWindow*>();
        // A closed window may stay a child of the main window until it is deleted, so being found
        // is not enough: a visible one counts as open.
        for (ConsoleWindow* w : all)
            if (w->isVisible()) return w;
        return nullptr;
    }
    // Needs an open console, as the result of console() is used unchecked. The result is null when
    // no child has both this type and this name.
    template <typename T>
    T* control(const char* name) const {
        return console()->findChild<T*>(QString::fromLatin1(name));
    }
    void key(int qtKey, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        // sendEvent() returns after the text box has handled the key, so a test can check the text
        // or the line at once.
        QApplication::sendEvent(control<ConsoleTextBox>("consoleText"), &press);
    }
    void type(const QString& text) {
        // Qt's key codes for letters are those of the capitals: "s" is sent as key 0x53 with the
        // text "s", so the typed case survives in the text.
        for (QChar c : text) key(c.toUpper().unicode(), QString(c));
    }
    // Enter, then the event loop until the answer is in.
    void enter() {
        key(Qt::Key_Return, QStringLiteral("\r"));
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // enter() still run.
        ASSERT_TRUE(test::waitFor([this] { return !rig.console.busy(); }));
    }
    QString shown() const { return control<QPlainTextEdit>("consoleText")->toPlainText(); }
    // The bytes add up from the scan onwards; reading them does not empty the record.
    std::string sent(int index) const {
        const auto w = rig.sims[std::size_t(index)]->port()->written();
        return std::string(w.begin(), w.end());
    }

    test::MainWindowRig rig;
};

TEST_F(ConsoleWindowTest, typedLineGoesToTheInstrumentAndItsAnswerIsShown) {
    scan({"type=17,channels=1,serial=CON-1", "type=5,channels=1,serial=CON-2"});
    rig.click("consoleButton");
    ASSERT_NE(console(), nullptr);
    EXPECT_EQ(console()->windowTitle(), "Termivox Console");
    auto* selector = control<QComboBox>("consoleSelector");
    ASSERT_EQ(selector->count(), 2);
    EXPECT_EQ(selector->itemText(0), "1 (COM1) Merrow 871  CON-1");
    EXPECT_EQ(selector->itemText(1), "2 (COM2) Tolvane  CON-2");
    EXPECT_EQ(selector->currentIndex(), 0);

    type("snx");
    key(Qt::Key_Backspace, QStringLiteral("\b"));  // shown, but the line keeps the x
    EXPECT_EQ(shown(), "sn");
    EXPECT_EQ(rig.console.line(), "snx");
    enter();
    // The Instrument gets the console's line and not the text on view, which is why its answer
    // names snx although the box shows sn.
    EXPECT_EQ(sent(0), "snx\r");
    EXPECT_EQ(shown(), "sn\n\nUnknown command: snx\n>");
    EXPECT_EQ(control<QLabel>("consoleBusy")->accessibleName(), "Ready");

    // The second Instrument, picked in the selector.
    selector->setCurrentIndex(1);
    // Setting the index from code does not emit activated(), which Qt keeps for a user's choice,
    // so the test emits it itself.
    emit selector->activated(1);
    EXPECT_EQ(rig.console.consoleInstrument(), 1);
    type("sn");
    enter();
    EXPECT_EQ(sent(1), "sn\r");
    EXPECT_TRUE(shown().endsWith("sn\n\nSerial number CON-2\n>")) << shown().toStdString();

    type("ta+");
    enter();
    EXPECT_TRUE(shown().endsWith("ta+\nCan't send ta+ using Quorvex Console"));
    // The refused ta+ never reached the port: the record still holds just the line sent before it.
    EXPECT_EQ(sent(1), "sn\r");
}

TEST_F(ConsoleWindowTest, closeCommandsAndAcquisitionCloseTheWindowAndAcquisitionDimsTheCommands) {
    scan({"type=17,channels=1,serial=CON-1"});
    // Acquisition has to stay last. It dims the menu entry that opens the console, so a round
    // after it could not start. The lambdas look their control up when called, and so find the
    // window of their own round.
    const std::function<void()> closers[] = {
        [this] { control<QAbstractButton>("consoleCloseButton")->click(); },
        [this] { control<QAction>("actionCloseConsole")->trigger(); },
        [this] { console()->close(); },  // the title bar's close button
        [this] { rig.click("acquisitionButton"); },
    };
    for (const auto& close : closers) {
        rig.trigger("actionConsole");
        ASSERT_NE(console(), nullptr);
        close();
        EXPECT_EQ(console(), nullptr);
        EXPECT_FALSE(rig.console.open());
    }
    ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Acquisition);
    EXPECT_FALSE(rig.find<QAbstractButton>("consoleButton")->isEnabled());
    EXPECT_FALSE(rig.find<QAction>("actionConsole")->isEnabled());
    rig.click("instrumentButton1");
    EXPECT_TRUE(rig.find<QAbstractButton>("consoleButton")->isEnabled());
}

TEST_F(ConsoleWindowTest, withoutInstrumentsTheConsoleIsDimmedAndItsCommandOnlyAPopup) {
    rig.window.show();
    // Nothing to talk to: the button and the menu entry are dimmed.
    EXPECT_FALSE(rig.find<QWidget>("consoleButton")->isEnabled());
    EXPECT_FALSE(rig.find<QAction>("actionConsole")->isEnabled());
    // A click on the dimmed button must not get through to the command, which would have left a
    // popup in the record.
    rig.click("consoleButton");
    EXPECT_TRUE(rig.dialogs.calls.empty());
    // The command itself still answers with its popup.
    rig.console.Open_console();
    EXPECT_TRUE(rig.dialogs.saw("No Instrument found."));
    EXPECT_EQ(console(), nullptr);
}

TEST_F(ConsoleWindowTest, everyControlIsNamedAndTheTextBoxExposesItsText) {
    scan({"type=17,channels=1,serial=CON-1"});
    rig.click("consoleButton");
    ASSERT_NE(console(), nullptr);
    for (QWidget* w : console()->findChildren<QWidget*>()) {
        // Widgets that take no focus, and Qt's own inner parts, whose object names start with
        // "qt_", need no name here.
        if (w->focusPolicy() == Qt::NoFocus || w->objectName().startsWith("qt_")) continue;
        if (!w->isVisibleTo(console())) continue;
        // accessibleName() returns just what was set on the widget; a button's caption alone would
        // leave it empty and fail here.
        EXPECT_FALSE(w->accessibleName().isEmpty())
            << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    type("ver");
    enter();
    EXPECT_TRUE(shown().contains("firmware"));
}

TEST_F(ConsoleWindowTest, buttonsWorkThroughTheirAccessibilityAction) {
    scan({"type=17,channels=1,serial=CON-1"});
    const auto operate = [](QObject* object) {
        QAccessibleActionInterface* actions =
            QAccessible::queryAccessibleInterface(object)->actionInterface();
        ASSERT_NE(actions, nullptr);
        actions->doAction(actions->actionNames().constFirst());
        QCoreApplication::processEvents();
    };
    // A push button's action clicks it a moment later, as Qt animates the press.
    operate(rig.find<QAbstractButton>("consoleButton"));
    ASSERT_TRUE(test::waitFor([this] { return console() != nullptr; }));
    operate(control<QAbstractButton>("consoleCloseButton"));
    ASSERT_TRUE(test::waitFor([this] { return console() == nullptr; }));
    EXPECT_FALSE(rig.console.open());
}

TEST(ConsoleKeyCodes, charactersBelow256AreTheirCodesAndOtherKeysAreNot) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        int code;
    };
    // The character decides and not the key: Key_A gives 97 with the text "a" and 65 with "A".
    // Both Enter keys give the same code.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", 'a'},
        {Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
        {Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)), 0xE9},
        {Qt::Key_Space, Qt::NoModifier, " ", ' '},
        {Qt::Key_Return, Qt::NoModifier, "\r", kConsoleEnterKey},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", kConsoleEnterKey},
    };
    for (const Case& c : cases) {
        QKeyEvent e(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(ConsoleTextBox::keyCode(e), c.code) << c.text.toStdString();
    }
    // No character, a control character, a character above 255, a shortcut.
    const Case others[] = {
        {Qt::Key_Backspace, Qt::NoModifier, "\b", 0},
        {Qt::Key_Left, Qt::NoModifier, "", 0},
        {Qt::Key_Tab, Qt::NoModifier, "\t", 0},
        {Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)), 0},
        {Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC)), 0},
        {Qt::Key_C, Qt::ControlModifier, "\x03", 0},
        {Qt::Key_X, Qt::AltModifier, "x", 0},
    };
    for (const Case& c : others) {
        QKeyEvent e(QEvent::KeyPress, c.key, c.modifiers, c.text);
        // The code field is not read for these cases; 256 or more is enough to tell them from
        // characters. Alt+X belongs here although its text is a plain "x".
        EXPECT_GE(ConsoleTextBox::keyCode(e), 256) << c.key;
    }
}

}  // namespace
}  // namespace tvx
