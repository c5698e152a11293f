#pragma once
// The main window's alarm button: "Alarms: N" with N the unacknowledged alarms, red while
// any alarm is active; a click opens the alarm list. Its accessible name carries the count.
// User-interface thread only; the center must outlive the button.

#include <QPushButton>

#include "alarms/AlarmListener.h"

namespace tvx {

class AlarmCenter;

class AlarmButton final : public QPushButton, public AlarmListener {
    Q_OBJECT

  public:
    explicit AlarmButton(AlarmCenter& center, QWidget* parent = nullptr);
    ~AlarmButton() override;

    [[nodiscard]] bool showsActive() const { return m_active; }

    void countsChanged() override;

  private:
    AlarmCenter& m_center;
    bool m_active = false;
    std::size_t m_count = static_cast<std::size_t>(-1);
};

}  // namespace tvx
