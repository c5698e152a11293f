#pragma once
// A feature's secondary window (the serial console, the Modbus settings dialog, the offset
// calibration panel) as the widget that shows it follows the feature's WindowEvent: the one
// place that makes, shows, raises and discards such a window. The events that say what the
// window shows stay with the widget that knows the window.
//
// User-interface thread only. The window is a Qt child of the parent its maker gives it and
// goes with that parent at the latest; a discarded window is deleted once control returns to
// the event loop (the button that closed it may still be on the stack).

#include <QObject>
#include <QPointer>
#include <utility>

#include "model/WindowEvent.h"

namespace tvx {

template <typename Window>
class HostedWindow {
  public:
    // The window from Opened until Closed, else nullptr.
    [[nodiscard]] Window* get() const { return m_window; }

    // Opened: the window is made with `make()` (which returns a new Window* and connects its
    // signals) unless it exists; `prepare(Window&)` then sets it up, and it is shown, brought
    // to the front and made active. Raised: an existing window is brought to the front and
    // made active. Closed: an existing window is disconnected from `receiver`, hidden and
    // deleted later, and get() is nullptr from then on. Other events change nothing here.
    template <typename Make, typename Prepare>
    void follow(WindowEvent event, const QObject* receiver, Make&& make, Prepare&& prepare) {
        switch (event) {
            case WindowEvent::Opened:
                if (m_window == nullptr) m_window = std::forward<Make>(make)();
                std::forward<Prepare>(prepare)(*m_window);
                m_window->show();
                m_window->raise();
                m_window->activateWindow();
                break;
            case WindowEvent::Raised:
                if (m_window != nullptr) {
                    m_window->raise();
                    m_window->activateWindow();
                }
                break;
            case WindowEvent::Closed:
                if (m_window != nullptr) {
                    Window* window = m_window;
                    m_window = nullptr;
                    window->disconnect(receiver);
                    window->hide();
                    window->deleteLater();
                }
                break;
            case WindowEvent::Filled:
            case WindowEvent::TextWaiting:
            case WindowEvent::BusyChanged:
                break;
        }
    }
    template <typename Make>
    void follow(WindowEvent event, const QObject* receiver, Make&& make) {
        follow(event, receiver, std::forward<Make>(make), [](Window&) {});
    }

  private:
    QPointer<Window> m_window;
};

}  // namespace tvx
