/*
 * Builds the possible help file paths from the program's folder and returns the first that is a
 * regular file.
 */
#include "app/widgets/HelpFile.h"

#include <QDir>
#include <QFileInfo>

namespace tvx {

QStringList helpFileCandidates(const QString& programFolder) {
    const QDir dir(programFolder);
    const QString name = QString::fromLatin1(kHelpFileName);
    // Order is priority: an installed copy wins over one in a source tree. cleanPath folds "..",
    // so /usr/bin gives /usr/share/termivox/Termivox.html.
    return {
        QDir::cleanPath(dir.filePath(QStringLiteral("../share/termivox/") + name)),
        QDir::cleanPath(dir.filePath(QStringLiteral("../resources/help/") + name)),
        QDir::cleanPath(dir.filePath(QStringLiteral("resources/help/") + name)),
    };
}

QString findHelpFile(const QString& programFolder) {
    for (const QString& path : helpFileCandidates(programFolder)) {
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

}  // namespace tvx
