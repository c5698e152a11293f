#pragma once
// A label that shows a value (the status line, an Instrument's serial number). A screen
// reader gets what it shows: the accessible name is the shown text, or the caption and the
// text ("Model: M871") for a text that does not say what it is, and the caption alone
// while nothing is shown. A change of the text is reported to assistive technology as a
// name change, so the new text is announced; showing the same text again reports nothing.

#include <QLabel>
#include <QString>

namespace tvx {

class ValueLabel final : public QLabel {
    Q_OBJECT

  public:
    enum class Name {
        ShownText,       // the text says what it is: "COM Port: 2"
        CaptionAndText,  // "caption: text"
    };

    explicit ValueLabel(const QString& caption, Name rule = Name::ShownText,
                        QWidget* parent = nullptr);

    [[nodiscard]] QString caption() const { return m_caption; }
    // Shows `text`; an unchanged text does nothing.
    void showText(const QString& text);

  private:
    [[nodiscard]] QString nameFor(const QString& text) const;

    QString m_caption;
    Name m_rule;
};

}  // namespace tvx
