// The colours of the trend plots (the live trend and the review of a data log): a dark plot,
// for the bright and pale default trace colours; the trace layer outlines the dark ones.
// Constants; any thread.
#pragma once

#include <QColor>

namespace tvx {

inline const QColor kPlotBackground(0x17, 0x1b, 0x21);
inline const QColor kGridColor(0x4a, 0x53, 0x5e);
inline const QColor kSubGridColor(0x2a, 0x30, 0x38);

}  // namespace tvx
