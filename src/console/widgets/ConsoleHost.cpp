/*
 * Joins a SerialConsole to its window in both directions. Console events come in through the
 * listener and make the host create, fill or drop the window, while the window's signals go back
 * as calls on the console. Answer bytes take a longer path: the worker's waker queues pollExchange
 * on the event loop, which raises TextWaiting, and the host then takes the text and appends it.
 */
#include "console/widgets/ConsoleHost.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include "console/widgets/ConsoleWindow.h"

namespace tvx {

ConsoleHost::ConsoleHost(SerialConsole& console, QWidget* window)
    : QObject(window), m_console(console), m_parent(window) {
    // The console stores both callbacks, so they hold a guarded pointer that turns null once the
    // host is destroyed.
    QPointer<ConsoleHost> self(this);
    console.setListener([self](WindowEvent event) {
        if (self) self->onConsoleEvent(event);
    });
    // Called on the console's worker: only posts; `self` is looked at on this thread.
    console.setWaker([self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->m_console.pollExchange();
            },
            Qt::QueuedConnection);
    });
}

ConsoleWindow* ConsoleHost::consoleWindow() const {
    return m_window.get();
}

ConsoleWindow* ConsoleHost::makeWindow() {
    SerialConsole& console = m_console;
    auto* window = new ConsoleWindow(m_parent);
    connect(window, &ConsoleWindow::keyPressed, this,
            [&console](int code) { console.textinput(code); });
    connect(window, &ConsoleWindow::instrumentChosen, this, [this, &console](const QString& text) {
        console.SelComboAdd(text.toStdString());
        // SelComboAdd ignores a text it cannot match, so the selector is set to the slot really in
        // use: "3 (COM5) ..." gives index 2 when accepted.
        if (ConsoleWindow* shown = m_window.get()) shown->showItem(console.consoleInstrument());
    });
    connect(window, &ConsoleWindow::closeRequested, this, [&console](bool menu) {
        if (menu) {
            console.CloseConsoleMenu();
        } else {
            console.Close_console();
        }
    });
    return window;
}

void ConsoleHost::onConsoleEvent(WindowEvent event) {
    // Runs before the pointer is read, because it may create the window or let it go.
    m_window.follow(event, this, [this] { return makeWindow(); });
    ConsoleWindow* window = m_window.get();
    switch (event) {
        case WindowEvent::Filled:
            if (window != nullptr) {
                window->setWindowTitle(QString::fromStdString(m_console.title()));
                QStringList items;
                for (const std::string& item : m_console.selectorItems())
                    items << QString::fromStdString(item);
                // Index 0 matches fillSelector, which resets the console's slot to 0 before
                // sending Filled.
                window->setItems(items, 0);
            }
            break;
        case WindowEvent::TextWaiting: {
            // Taken even without a window, so that old text does not pile up in the console.
            const std::string text = m_console.takeText();
            if (window != nullptr) {
                window->appendText(QByteArray(text.data(), qsizetype(text.size())));
            }
            break;
        }
        case WindowEvent::BusyChanged:
            if (window != nullptr) window->setBusy(m_console.busy());
            break;
        case WindowEvent::Opened:
        case WindowEvent::Raised:
        case WindowEvent::Closed:
            break;  // the window itself: HostedWindow
    }
}

}  // namespace tvx
