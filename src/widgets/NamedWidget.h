#pragma once
// Naming a widget in one go: its object name (what the tests and the window driver find
// it by), its accessible name (what a screen reader says) and its tool tip.

#include <QAnyStringView>
#include <QString>

namespace tvx {

// What a named widget's tool tip is besides a tool tip.
enum class ToolTipUse {
    TipOnly,
    // Also the accessible description (what a screen reader reads after the name).
    TipAndDescription,
};

// Gives `widget` its object name, its accessible name and, unless `toolTip` is empty, its
// tool tip; returns the widget, so that making a widget and naming it read as one:
//     m_ok = named(new QPushButton(tr("OK"), this), "modbusOk", tr("OK"));
template <typename W>
W* named(W* widget, QAnyStringView objectName, const QString& accessibleName,
         const QString& toolTip = {}, ToolTipUse use = ToolTipUse::TipOnly) {
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
    if (!toolTip.isEmpty()) {
        widget->setToolTip(toolTip);
        if (use == ToolTipUse::TipAndDescription) widget->setAccessibleDescription(toolTip);
    }
    return widget;
}

}  // namespace tvx
