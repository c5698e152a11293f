#include "widgets/ValueLabel.h"

namespace tvx {

ValueLabel::ValueLabel(const QString& caption, Name rule, QWidget* parent)
    : QLabel(parent), m_caption(caption), m_rule(rule) {
    setAccessibleName(m_caption);
}

QString ValueLabel::nameFor(const QString& text) const {
    if (text.isEmpty()) return m_caption;
    if (m_rule == Name::ShownText) return text;
    return m_caption + QStringLiteral(": ") + text;
}

void ValueLabel::showText(const QString& text) {
    if (text == this->text()) return;
    setText(text);
    // Qt reports the new name to assistive technology (a name-changed event).
    setAccessibleName(nameFor(text));
}

}  // namespace tvx
