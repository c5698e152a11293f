#pragma once
// The frameless panel shown while the program starts: product name, what it is, and
// the version. Once its time is over it leaves the window list (and with it what a screen
// reader reads), although the object lives on with its owner.
//
// User-interface thread only.

#include <QTimer>
#include <QWidget>
#include <chrono>

namespace tvx {

class SplashPanel final : public QWidget {
    Q_OBJECT

  public:
    explicit SplashPanel(QWidget* parent = nullptr);

    // Shows the panel centred on the primary screen and closes it after `duration`
    // without blocking the event loop; finished() follows the close. Calling it again
    // while shown restarts the time.
    void showFor(std::chrono::milliseconds duration);

  signals:
    void finished();

  private:
    QTimer m_timer;
};

}  // namespace tvx
