#pragma once
// Quitting ends the watch: while an alarm is active or waits for its acknowledgement, the
// user's quit (menu, button, Ctrl+Q, the window's close button) asks "An alarm is active.
// Quit and stop monitoring?" with Cancel as the default (Enter and Escape both cancel).
// A quit by signal (SIGTERM) or a station without a screen never asks. User-interface
// thread only.

class QWidget;

namespace tvx {

class AlarmCenter;

inline constexpr const char* kQuitWhileAlarmText = "An alarm is active. Quit and stop monitoring?";

// True when the program may quit: no alarm stands, or the user chose Quit.
[[nodiscard]] bool mayQuitWithAlarms(const AlarmCenter& center, QWidget* parent);

}  // namespace tvx
