#pragma once
// Where the program's HTML help file is: installed beside the program
// (<prefix>/share/termivox/Termivox.html for <prefix>/bin/termivox: not under share/doc,
// which minimal systems leave out), or in the source
// tree next to a build folder (<source>/resources/help/Termivox.html for
// <source>/<build>/termivox).

#include <QString>
#include <QStringList>

namespace tvx {

inline constexpr const char* kHelpFileName = "Termivox.html";

// The places looked at, in order, for a program in `programFolder`.
[[nodiscard]] QStringList helpFileCandidates(const QString& programFolder);

// The first candidate that exists as a file, or an empty string. Touches the file
// system only; any thread.
[[nodiscard]] QString findHelpFile(const QString& programFolder);

}  // namespace tvx
