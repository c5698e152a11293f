#pragma once
// Esc and Ctrl+W (the desktop's Close key) close a secondary window, as the desktop's own
// windows do: each asks the window to close, as its title bar's close button would, so the
// window's owner decides what closing means. User-interface thread only.

class QWidget;

namespace tvx {

// Gives `window` (a top-level widget) its two close keys. Call once, from its constructor.
void closeOnEscapeAndCtrlW(QWidget* window);

}  // namespace tvx
