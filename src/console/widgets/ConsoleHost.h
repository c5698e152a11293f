#pragma once
// Shows a SerialConsole: creates, fills and discards the console window when the console
// says so, hands the window's key presses, selector choices and close requests to the
// console, and brings the answer bytes that the console's worker receives over to the
// user-interface thread (the console's waker posts pollExchange to the event loop).
//
// User-interface thread only. The console must outlive the host's use of it: it is
// destroyed first, and ends its exchange before the host goes.

#include <QObject>

#include "console/SerialConsole.h"
#include "widgets/HostedWindow.h"

namespace tvx {

class ConsoleWindow;

class ConsoleHost final : public QObject {
    Q_OBJECT

  public:
    // `window` is the parent of the console window (the main window).
    ConsoleHost(SerialConsole& console, QWidget* window);

    // The console window while the console is open, else nullptr.
    [[nodiscard]] ConsoleWindow* consoleWindow() const;

  private:
    void onConsoleEvent(WindowEvent event);
    [[nodiscard]] ConsoleWindow* makeWindow();

    SerialConsole& m_console;
    QWidget* m_parent;
    HostedWindow<ConsoleWindow> m_window;
};

}  // namespace tvx
