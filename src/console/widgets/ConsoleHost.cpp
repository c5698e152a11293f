#include "console/widgets/ConsoleHost.h"

#include <QCoreApplication>
#include <QStringList>

#include "app/Application.h"
#include "console/widgets/ConsoleWindow.h"

namespace tvx {

ConsoleHost::ConsoleHost(Application& app, QWidget* window)
    : QObject(window), m_app(app), m_parent(window) {
    QPointer<ConsoleHost> self(this);
    app.console.setListener([self](ConsoleEvent event) {
        if (self) self->onConsoleEvent(event);
    });
    // Called on the console's worker: only posts; `self` is looked at on this thread.
    app.console.setWaker([self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->m_app.console.pollExchange();
            },
            Qt::QueuedConnection);
    });
}

ConsoleWindow* ConsoleHost::consoleWindow() const {
    return m_console;
}

void ConsoleHost::onConsoleEvent(ConsoleEvent event) {
    SerialConsole& console = m_app.console;
    switch (event) {
        case ConsoleEvent::Opened:
            if (m_console == nullptr) {
                m_console = new ConsoleWindow(m_parent);
                connect(m_console, &ConsoleWindow::keyPressed, this,
                        [&console](int code) { console.textinput(code); });
                connect(m_console, &ConsoleWindow::instrumentChosen, this,
                        [this, &console](const QString& text) {
                            console.SelComboAdd(text.toStdString());
                            if (m_console) m_console->showItem(console.consoleInstrument());
                        });
                connect(m_console, &ConsoleWindow::closeRequested, this, [&console](bool menu) {
                    if (menu) {
                        console.CloseConsoleMenu();
                    } else {
                        console.Close_console();
                    }
                });
            }
            m_console->show();
            m_console->raise();
            m_console->activateWindow();
            break;
        case ConsoleEvent::Raised:
            if (m_console != nullptr) {
                m_console->raise();
                m_console->activateWindow();
            }
            break;
        case ConsoleEvent::SelectorFilled:
            if (m_console != nullptr) {
                m_console->setWindowTitle(QString::fromStdString(console.title()));
                QStringList items;
                for (const std::string& item : console.selectorItems())
                    items << QString::fromStdString(item);
                m_console->setItems(items, 0);
            }
            break;
        case ConsoleEvent::TextWaiting: {
            const std::string text = console.takeText();
            if (m_console != nullptr) {
                m_console->appendText(QByteArray(text.data(), qsizetype(text.size())));
            }
            break;
        }
        case ConsoleEvent::BusyChanged:
            if (m_console != nullptr) m_console->setBusy(console.busy());
            break;
        case ConsoleEvent::Closed:
            if (m_console != nullptr) {
                ConsoleWindow* window = m_console;
                m_console = nullptr;
                window->disconnect(this);
                window->hide();
                window->deleteLater();  // its Close button may still be on the stack
            }
            break;
    }
}

}  // namespace tvx
