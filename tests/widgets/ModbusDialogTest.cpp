// The Modbus settings dialog on the real main window and core, with simulated Instruments on
// scripted ports: its two layouts, what OK does for a two-rate model and for a Merrow 871,
// and that a second press of the button shows no second dialog.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

#include "MainWindowRig.h"
#include "WaitFor.h"
#include "app/widgets/ModbusDialog.h"

namespace tvx {
namespace {

// Opens the dialog on a simulated Instrument and checks what it shows, what it sends and when it
// closes. startWith scans for the Instrument and then taps its port, so the tests can search the
// sent text for mb:x reads and mb:0 writes. A write carries the baud code, stop code and address
// in that order, which makes each choice in the dialog traceable to the wire. The dialog is found
// afresh as a child of the main window at each use, because closing may hide or delete it.
class ModbusDialogTest : public ::testing::Test {
  protected:
    // One Instrument found by the user's scan; its setup view shown.
    void startWith(std::string_view profile) {
        // Attached before the scan, which would otherwise find nothing and not reach
        // Configuration.
        rig.attach(1, profile);
        rig.window.show();
        rig.app.MenuFndInst();
        rig.app.waitForScan();
        ASSERT_EQ(rig.app.operatingMode(), OperatingMode::Configuration);
        // What reaches the Instrument, and how many popups had been shown by then.
        test::SimulatedPort& sim = *rig.sims[0];
        // Installed after the scan, so sent starts out without the scan's own traffic. It replaces
        // the port's responder and must therefore pass the bytes on and feed the reply back
        // itself, or the dialog would get no answer.
        sim.port()->setResponder([this, &sim](std::span<const std::uint8_t> w, ScriptedPort& p) {
            sent.append(w.begin(), w.end());
            // Bytes may arrive in pieces, so the collected text is tested and not the single
            // write. The negative start value lets just the first complete write command record
            // the count.
            if (sent.ends_with("\r") && sent.find("mb:0,") != std::string::npos &&
                popupsBeforeWrite < 0) {
                popupsBeforeWrite = int(rig.dialogs.calls.size());
            }
            sim.instrument().consume(w);
            p.feed(sim.instrument().takeOutput());
        });
    }
    QList<ModbusDialog*> dialogs() const { return rig.window.findChildren<ModbusDialog*>(); }
    // Null for none and also for several, so a non-null result proves that there is exactly one
    // dialog.
    ModbusDialog* dialog() const {
        const auto all = dialogs();
        return all.size() == 1 ? all[0] : nullptr;
    }
    // Uses dialog() unchecked: exactly one dialog must exist when this is called.
    template <typename T = QAbstractButton>
    T* control(const char* name) const {
        return dialog()->findChild<T*>(QString::fromLatin1(name));
    }

    test::MainWindowRig rig;
    std::string sent;
    // -1 means that no write command has been seen yet.
    int popupsBeforeWrite = -1;
};

TEST_F(ModbusDialogTest, twoRateModelRefusesAThirdRateAndStaysOpen) {
    startWith("type=5,channels=2,serial=T-5,mb=1:0:17");
    // A Tolvane's setup view shows no Modbus button: the dialog's command is called directly.
    rig.app.modbus().MB_Config();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(dialog()->fiveRates());
    EXPECT_EQ(dialog()->statusText(), "1:Tolvane serial:T-5");
    // The profile's mb=1:0:17 comes back as baud code 1, stop code 0 and address 17.
    EXPECT_TRUE(control("modbusBaud1")->isChecked());
    EXPECT_EQ(control<QSpinBox>("modbusAddress")->value(), 17);
    EXPECT_EQ(control("modbusBaud2")->text(), "Code 2");

    // The third rate can be chosen even on a two-rate model; the refusal comes with OK. It must
    // send nothing and leave the dialog open for another try.
    control("modbusBaud2")->click();
    control("modbusOk")->click();
    ASSERT_EQ(rig.dialogs.calls.size(), 1u);
    EXPECT_EQ(rig.dialogs.calls[0].title, "Selected baud rate not supported");
    EXPECT_EQ(rig.dialogs.calls[0].text,
              "The baud rate you selected is not supported for your device. Your device only "
              "supports 9600 and 19200. Please try again.");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_TRUE(rig.app.openWindows().modbus);
    EXPECT_EQ(sent.find("mb:0,"), std::string::npos);

    control("modbusBaud0")->click();
    control("modbusOk")->click();
    // Baud code 0 is the new choice; stop code 0 and address 17 go back as they were read.
    EXPECT_NE(sent.find("mb:0,0,0,17\r"), std::string::npos);
    // Accepts a dialog that was deleted as well as one that is merely hidden.
    EXPECT_TRUE(dialogs().isEmpty() || !dialogs()[0]->isVisible());
    EXPECT_FALSE(rig.app.openWindows().modbus);
}

TEST_F(ModbusDialogTest, merrow871ShowsTheStopBitPopupThenWritesCodeTwo) {
    startWith("type=17,channels=4,serial=M-871,mb=3:0:200");
    rig.click("modbusButton");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->fiveRates());
    const char* rates[] = {"9600", "19200", "38400", "57600", "115200"};
    for (int i = 0; i < 5; ++i) {
        // The temporary byte array lives until the end of the whole expression, so the pointer is
        // still valid inside control().
        EXPECT_EQ(control(QStringLiteral("modbusBaud%1").arg(i).toLatin1().constData())->text(),
                  rates[i]);
    }
    EXPECT_TRUE(control("modbusBaud3")->isChecked());
    EXPECT_EQ(control("modbusStop2")->text(), "Code 2 (2 stop bits)");

    control("modbusStop2")->click();
    control<QSpinBox>("modbusAddress")->setValue(31);
    control("modbusOk")->click();
    ASSERT_EQ(rig.dialogs.calls.size(), 1u);
    EXPECT_EQ(rig.dialogs.calls[0].title, "Information");
    EXPECT_EQ(rig.dialogs.calls[0].text, "Stop bit on the Merrow 871 will be 2.");
    // One popup had been shown when the command went out, so the user is told before the
    // Instrument is changed.
    EXPECT_EQ(popupsBeforeWrite, 1);
    // Baud code 3 was left as read; stop code 2 and address 31 are the new values.
    EXPECT_NE(sent.find("mb:0,3,2,31\r"), std::string::npos);
    // Reads the simulated Instrument itself, which proves that it accepted the command and not
    // just that it was sent.
    const SimModbus stored = rig.sims[0]->instrument().modbus();
    EXPECT_EQ(std::string({stored.baudCode, stored.stopCode}), "32");
    EXPECT_EQ(stored.address, 31);
    EXPECT_FALSE(rig.app.openWindows().modbus);
}

TEST_F(ModbusDialogTest, secondPressShowsTheSameDialogAndReadsNothingMore) {
    startWith("type=25,channels=2,serial=RB");
    rig.click("modbusButton");
    rig.click("modbusButton");
    EXPECT_EQ(dialogs().size(), 1);
    // Two presses, one read: the second press must not query the Instrument again.
    std::size_t reads = 0;
    for (std::size_t at = sent.find("mb:x"); at != std::string::npos;
         at = sent.find("mb:x", at + 1))
        ++reads;
    EXPECT_EQ(reads, 1u);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape has to clear the open flag just as OK does; otherwise the next press would take the
    // dialog for still open.
    QApplication::sendEvent(dialog(), &escape);
    EXPECT_FALSE(rig.app.openWindows().modbus);
    rig.click("modbusButton");
    EXPECT_TRUE(rig.app.openWindows().modbus);
}

TEST_F(ModbusDialogTest, failedReadLeavesTheSettingsDimmedAndEveryControlNamed) {
    startWith("type=17,channels=2,fault=short-mb");
    rig.click("modbusButton");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->statusText(), "Error -1 while reading Modbus configuration");
    EXPECT_EQ(control<QLabel>("modbusStatus")->accessibleName(), dialog()->statusText());
    EXPECT_FALSE(control("modbusBaud0")->isEnabled());
    EXPECT_FALSE(control<QSpinBox>("modbusAddress")->isEnabled());
    // OK stays usable after a failed read, while the settings, which hold no values from the
    // Instrument, are dimmed.
    EXPECT_TRUE(control("modbusOk")->isEnabled());
    for (QWidget* w : dialog()->findChildren<QWidget*>()) {
        // Leaves out widgets that take no focus and the inner parts that Qt names with qt_, such
        // as the line edit of a spin box.
        if (w->focusPolicy() == Qt::NoFocus || w->objectName().startsWith("qt_")) continue;
        EXPECT_FALSE(w->accessibleName().isEmpty())
            << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
}

// Runs the first accessibility action, as a screen reader's "activate" does.
void doAccessibleAction(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    ASSERT_NE(iface, nullptr);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_FALSE(actions->actionNames().isEmpty());
    actions->doAction(actions->actionNames().constFirst());
    QCoreApplication::processEvents();  // the action runs from the event loop
}

// Works the dialog without a mouse or key event, from opening it to the write.
TEST_F(ModbusDialogTest, everyChoiceAndButtonWorksThroughItsAccessibilityAction) {
    startWith("type=25,channels=2,serial=RB,mb=0:0:1");
    doAccessibleAction(rig.find<QAbstractButton>("modbusButton"));
    // A push button's action clicks it a moment later, as Qt animates the press.
    ASSERT_TRUE(test::waitFor([this] { return dialog() != nullptr; }));
    doAccessibleAction(control("modbusBaud3"));
    doAccessibleAction(control("modbusStop1"));
    doAccessibleAction(control("modbusOk"));
    // The OK click also comes with a delay, so the write and the popup are checked only after the
    // dialog has closed.
    ASSERT_TRUE(test::waitFor([this] { return !rig.app.openWindows().modbus; }));
    EXPECT_TRUE(rig.dialogs.saw("Stop bit on the Merrow 2 revB will be 1."));
    // From mb=0:0:1 the two actions changed baud code 0 to 3 and stop code 0 to 1; address 1 is
    // untouched.
    EXPECT_NE(sent.find("mb:0,3,1,1\r"), std::string::npos);
    EXPECT_FALSE(rig.app.openWindows().modbus);
}

}  // namespace
}  // namespace tvx
