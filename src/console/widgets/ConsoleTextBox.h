#pragma once
// The console's text box: it shows and edits what the user types as any text box does, and
// reports every key press as the console's key code (kConsoleEnterKey for Enter and Return, the
// character's code 32..255 for a key that types one character in that range without Ctrl, Alt
// or Meta, and 256 or more for every other key: editing, movement, shortcuts). Enter itself inserts
// nothing: the console writes the line break. Text the console appends always goes to the end.

#include <QPlainTextEdit>

namespace tvx {

class ConsoleTextBox final : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit ConsoleTextBox(QWidget* parent = nullptr);

    // Appends `text` at the end of the box and keeps the end in view; the user's caret goes
    // to the end too, so that what is typed next follows the answer.
    void appendAtEnd(const QString& text);

    // The console's key code of a key press.
    [[nodiscard]] static int keyCode(const QKeyEvent& event);

  signals:
    void keyPressed(int code);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tvx
