#pragma once
// Shows the console of an Application: creates, fills and discards the console window when
// the console says so, hands the window's key presses, selector choices and close requests to
// the console, and brings the answer bytes that the console's worker receives over to the
// user-interface thread (the console's waker posts pollExchange to the event loop).
//
// User-interface thread only. The Application must outlive the host's use of it: it is
// destroyed first, and its console ends the exchange before the host goes.

#include <QObject>
#include <QPointer>

#include "console/SerialConsole.h"

namespace tvx {

class Application;
class ConsoleWindow;

class ConsoleHost final : public QObject {
    Q_OBJECT

  public:
    // `window` is the parent of the console window (the main window).
    ConsoleHost(Application& app, QWidget* window);

    // The console window while the console is open, else nullptr.
    [[nodiscard]] ConsoleWindow* consoleWindow() const;

  private:
    void onConsoleEvent(ConsoleEvent event);

    Application& m_app;
    QWidget* m_parent;
    QPointer<ConsoleWindow> m_console;
};

}  // namespace tvx
