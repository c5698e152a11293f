#pragma once
// The console panel: a top-level window with the Instrument selector, the text box in which
// the user types and the answers appear, a line that tells when an answer is being read, a
// Close button and a Console menu with Close. It only shows what it is told and reports the
// user's actions; the console decides when it closes (the title bar's close button and the
// Close commands ask it to).

#include <QMainWindow>
#include <QStringList>

class QComboBox;
class QPushButton;

namespace tvx {

class ConsoleTextBox;
class ValueLabel;

class ConsoleWindow final : public QMainWindow {
    Q_OBJECT

  public:
    explicit ConsoleWindow(QWidget* parent = nullptr);

    // The selector's items, `shown` as its shown value. Emits nothing.
    void setItems(const QStringList& items, int shown);
    // Shows item `index` as the selector's value. Emits nothing.
    void showItem(int index);
    // Appends text to the text box, each byte of `latin1` as one character.
    void appendText(const QByteArray& latin1);
    // Shows whether an answer is being read.
    void setBusy(bool busy);

    [[nodiscard]] ConsoleTextBox* textBox() const { return m_text; }

  signals:
    void keyPressed(int code);
    // The selector's choice, as its item text.
    void instrumentChosen(const QString& itemText);
    // The Close button (`fromMenu` false) or the Close menu entry and the title bar (true).
    void closeRequested(bool fromMenu);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QComboBox* m_selector = nullptr;
    ConsoleTextBox* m_text = nullptr;
    ValueLabel* m_busy = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace tvx
