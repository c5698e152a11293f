// The Qt side of the platform seams: message boxes, the busy cursor and the quit signals.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <csignal>

#include "WaitFor.h"
#include "app/widgets/QtBusyCursor.h"
#include "app/widgets/QtDialogs.h"
#include "app/widgets/UnixSignalWatcher.h"

namespace tvx {
namespace {

// Qt reads a single '&' as the shortcut mark and "&&" as a visible one. "Save & __quit" therefore
// needs three: two for the plain character and one for the mark. A single underscore is left
// alone.
TEST(QtDialogsTest, buttonLabelsTurnDoubleUnderscoreIntoTheShortcutMark) {
    const struct {
        const char* label;
        const char* qt;
    } cases[] = {
        {"__Yes", "&Yes"},
        {"__Cancel", "&Cancel"},
        {"Save __all", "Save &all"},
        {"OK", "OK"},
        {"Save & __quit", "Save && &quit"},  // a plain '&' stays visible
        {"snake_case", "snake_case"},
    };
    for (const auto& c : cases) EXPECT_EQ(qtButtonLabel(c.label), QString(c.qt)) << c.label;
}

// Answers the question box that opens next by pressing `key` in it.
void pressInNextQuestion(int key, QString* seenButtons) {
    // Must be called before the question opens. question() blocks, and the zero timer then fires
    // inside the box's own event loop, where the box is the active modal widget. seenButtons has
    // to stay alive until then.
    QTimer::singleShot(0, [key, seenButtons] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons()) {
            *seenButtons += b->text() + "|";
            // Screen readers should get the label without the shortcut mark, so "&Yes" must be
            // named "Yes".
            EXPECT_EQ(b->accessibleName(), QString(b->text()).remove(u'&'));
        }
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent straight to the box, so the test needs no keyboard focus from the window system.
        QApplication::sendEvent(box, &press);
    });
}

TEST(QtDialogsTest, enterChoosesTheFirstButtonAndEscapeTheLast) {
    QtDialogs dialogs;
    const std::vector<std::string> buttons{"__Yes", "__No", "__Cancel"};
    const struct {
        int key;
        int expected;
    } cases[] = {{Qt::Key_Return, 1}, {Qt::Key_Escape, 3}};
    for (const auto& c : cases) {
        QString seen;
        pressInNextQuestion(c.key, &seen);
        // Answers count from 1 in the order of the list: Return gives 1 for "__Yes" and Escape
        // gives 3 for "__Cancel".
        EXPECT_EQ(dialogs.question("Logging to file", "Stop logging ?", buttons), c.expected);
        EXPECT_EQ(seen, "&Yes|&No|&Cancel|");
    }
    // The spreadsheet's language question.
    QString seen;
    // These labels carry no shortcut mark, yet Escape still picks the third.
    pressInNextQuestion(Qt::Key_Escape, &seen);
    EXPECT_EQ(dialogs.question("Excel language",
                               "Please confirm the language setting of your "
                               "Excel program",
                               {"English", "Francais", "Cancel"}),
              3);
    EXPECT_EQ(seen, "English|Francais|Cancel|");
}

TEST(QtBusyCursorTest, oneReleaseEndsAnyNumberOfBusyCalls) {
    {
        QtBusyCursor cursor;
        // Qt keeps override cursors on a stack. Two busy calls may push only one entry, or the
        // single release below would leave a wait cursor behind.
        cursor.setBusy(true);
        cursor.setBusy(true);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        cursor.setBusy(false);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        cursor.setBusy(false);  // a release too many must not pop someone else's cursor
        // Leaves the scope while busy, so the destructor has to take the cursor back.
        cursor.setBusy(true);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // destroyed while busy
}

TEST(UnixSignalWatcherTest, terminationSignalsArriveInTheEventLoop) {
    UnixSignalWatcher watcher;
    // Checked before raising anything: without installed handlers SIGTERM would end the test
    // process.
    ASSERT_TRUE(watcher.isActive());
    std::vector<int> received;
    QObject::connect(&watcher, &UnixSignalWatcher::signalled,
                     [&](int number) { received.push_back(number); });
    // raise() returns only after the handler has run, so the empty list below shows that the
    // handler itself emits nothing. Both numbers arrive once waitFor lets the event loop run, in
    // the order raised.
    std::raise(SIGTERM);
    std::raise(SIGINT);
    EXPECT_TRUE(received.empty());  // never from inside the handler
    ASSERT_TRUE(test::waitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
}

}  // namespace
}  // namespace tvx
