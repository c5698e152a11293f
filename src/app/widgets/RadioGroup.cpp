/*
 * Lays out one exclusive radio button per option and uses the option index as its QButtonGroup id,
 * so marking, reading and click reports share one number.
 */
#include "app/widgets/RadioGroup.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSignalBlocker>

namespace tvx {

RadioGroup::RadioGroup(const QString& name, const QStringList& options, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)) {
    setAccessibleName(name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (int i = 0; i < options.size(); ++i) {
        auto* button = new QRadioButton(options[i], this);
        button->setAccessibleName(name + QStringLiteral(": ") + options[i]);
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    // idClicked comes from the user's action and not from setChecked(), which keeps marking by the
    // program apart from a click.
    connect(m_group, &QButtonGroup::idClicked, this, &RadioGroup::optionClicked);
}

int RadioGroup::optionCount() const {
    return int(m_group->buttons().size());
}

int RadioGroup::markedOption() const {
    return m_group->checkedId();
}

void RadioGroup::setMarkedOption(int index) {
    if (index == markedOption()) return;
    // Silences the group's own toggle signals while the mark moves; it lasts until return, so it
    // covers the unchecking below as well.
    const QSignalBlocker block(m_group);
    if (QAbstractButton* button = m_group->button(index)) {
        button->setChecked(true);
        return;
    }
    // No option: an exclusive group cannot uncheck its last button, so lift it briefly.
    m_group->setExclusive(false);
    for (QAbstractButton* b : m_group->buttons()) b->setChecked(false);
    m_group->setExclusive(true);
}

}  // namespace tvx
