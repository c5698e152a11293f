// The widget tests run on a QApplication, headless unless a platform is chosen, with HOME
// and XDG_DATA_HOME in a temporary folder so the user's data folder is never touched.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/widgets/AccessibleInterfaces.h"

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    tvx::installAccessibleInterfaces();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
