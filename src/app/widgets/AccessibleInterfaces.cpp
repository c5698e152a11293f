#include "app/widgets/AccessibleInterfaces.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QRadioButton>

#include "app/widgets/LedButton.h"

namespace tvx {

namespace {

// A check box, radio button or lamp button whose accessibility actions are a click.
class ClickableButtonAccessible final : public QAccessibleWidget {
  public:
    explicit ClickableButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, roleOf(button)) {}

    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (s.isEmpty() && t == QAccessible::Name) s = withoutMnemonic(button()->text());
        if (s.isEmpty() && t == QAccessible::Accelerator) {
            s = button()->shortcut().toString(QKeySequence::NativeText);
        }
        return s;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        if (const auto* box = qobject_cast<const QCheckBox*>(button())) {
            s.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            if (role() == QAccessible::Button) names << pressAction();
            if (button()->isCheckable()) names << toggleAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) {
            // A click: pressed, the check state when it changes (an exclusive group keeps
            // its checked option), released, clicked; nothing on a dimmed button. Queued,
            // as Qt queues its own button actions, so that the screen reader gets its
            // answer at once even when the click opens a modal window.
            QMetaObject::invokeMethod(button(), &QAbstractButton::click, Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if ((name == pressAction() || name == toggleAction()) && !button()->shortcut().isEmpty()) {
            return {button()->shortcut().toString(QKeySequence::NativeText)};
        }
        return QAccessibleWidget::keyBindingsForAction(name);
    }

  private:
    static QAccessible::Role roleOf(const QAbstractButton* button) {
        if (qobject_cast<const QRadioButton*>(button) != nullptr) return QAccessible::RadioButton;
        if (qobject_cast<const QCheckBox*>(button) != nullptr) return QAccessible::CheckBox;
        return QAccessible::Button;
    }

    // "&Save && close" reads "Save & close".
    static QString withoutMnemonic(const QString& text) {
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'&' && i + 1 < text.size()) ++i;
            out += text[i];
        }
        return out;
    }

    [[nodiscard]] QAbstractButton* button() const {
        return static_cast<QAbstractButton*>(widget());
    }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Qt asks once per class of the object, the most derived first, and keeps the first
    // interface it gets. The question can come while the widget is being built, so the
    // choice rests on the type alone; Qt's own interfaces serve every other button.
    if (className == QLatin1String(object->metaObject()->className())) {
        if (qobject_cast<QCheckBox*>(object) != nullptr ||
            qobject_cast<QRadioButton*>(object) != nullptr ||
            qobject_cast<LedButton*>(object) != nullptr) {
            return new ClickableButtonAccessible(static_cast<QAbstractButton*>(object));
        }
    }
    // Reached only when no class between the object's own and QWidget has an interface.
    if (className == QLatin1String("QWidget") && widget->isWindow()) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

void installAccessibleInterfaces() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(accessibleFactory);
}

}  // namespace tvx
