/*
 * Asks before quitting while an alarm stands, and returns the answer as a bool; with none standing
 * it returns true without a box.
 */
#include "alarms/widgets/AlarmQuitQuestion.h"

#include <QMessageBox>
#include <QPushButton>

#include "alarms/AlarmCenter.h"

namespace tvx {

bool mayQuitWithAlarms(const AlarmCenter& center, QWidget* parent) {
    if (!center.anyStanding()) return true;
    QMessageBox box(QMessageBox::Warning, QObject::tr("Quit"), QObject::tr(kQuitWhileAlarmText),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("quitWhileAlarmQuestion"));
    QPushButton* quit = box.addButton(QObject::tr("&Quit"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QObject::tr("&Cancel"), QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("quitAnywayButton"));
    quit->setAccessibleName(QObject::tr("Quit"));
    cancel->setObjectName(QStringLiteral("cancelQuitButton"));
    cancel->setAccessibleName(QObject::tr("Cancel"));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Compared with the Quit button itself, so leaving the box in any other way counts as staying.
    return box.clickedButton() == quit;
}

}  // namespace tvx
