#pragma once
// The frameless panel shown while the program starts: product name, what it is, and
// the version.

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
