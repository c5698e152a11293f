#pragma once
// The busy cursor as Qt's application-wide override cursor.

#include "platform/BusyCursor.h"

namespace tvx {

// Keeps one flag, so repeated setBusy(true) calls push the wait cursor once and a
// single setBusy(false) always brings the normal cursor back. User-interface thread
// only; a QApplication must exist.
class QtBusyCursor final : public BusyCursor {
  public:
    QtBusyCursor() = default;
    ~QtBusyCursor() override;
    QtBusyCursor(const QtBusyCursor&) = delete;
    QtBusyCursor& operator=(const QtBusyCursor&) = delete;

    void setBusy(bool busy) override;
    [[nodiscard]] bool busy() const { return m_busy; }

  private:
    bool m_busy = false;
};

}  // namespace tvx
