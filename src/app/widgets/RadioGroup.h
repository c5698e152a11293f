#pragma once
// A row of radio buttons addressed by option index, like the setup panel's settings
// selectors: the program marks an option by its 0-based index without any signal, and a
// click on an option (also on the marked one, and arrow keys moving the mark) emits
// optionClicked with its index.

#include <QStringList>
#include <QWidget>

class QButtonGroup;

namespace tvx {

class RadioGroup final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int markedOption READ markedOption WRITE setMarkedOption)

  public:
    // `name` is the setting's name, used in each option's accessible name ("Unit: Celsius").
    RadioGroup(const QString& name, const QStringList& options, QWidget* parent = nullptr);

    [[nodiscard]] int optionCount() const;
    // The marked option, or -1 when none is marked.
    [[nodiscard]] int markedOption() const;
    // Marks option `index`; an index outside the options marks none. Emits nothing.
    void setMarkedOption(int index);

  signals:
    void optionClicked(int index);

  private:
    QButtonGroup* m_group = nullptr;
};

}  // namespace tvx
