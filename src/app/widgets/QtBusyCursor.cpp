/*
 * Pushes or pops Qt's override cursor when one flag changes, and pops a push still pending when
 * the object dies.
 */
#include "app/widgets/QtBusyCursor.h"

#include <QApplication>
#include <QCursor>

namespace tvx {

QtBusyCursor::~QtBusyCursor() {
    setBusy(false);
}

void QtBusyCursor::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    if (busy) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace tvx
