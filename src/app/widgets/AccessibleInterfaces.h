#pragma once
// What assistive technology (a screen reader, through AT-SPI) gets from the program's
// widgets beyond what Qt gives on its own:
// - a check box, a radio button and a lamp button (LedButton) do what a click does when
//   they are operated through their accessibility action: Qt's Toggle action only flips
//   the checked state, without the clicked() signal that the program acts on (and a lamp,
//   whose state only the program sets, would change its look and do nothing);
// - a top-level window built on a plain QWidget (the trend and value views) is a window
//   with its title, not an anonymous filler.

namespace tvx {

// Installs the interfaces above for every widget created from then on and for those whose
// interface Qt has not yet built. Call once the QApplication exists; calling again does
// nothing. User-interface thread only.
void installAccessibleInterfaces();

}  // namespace tvx
