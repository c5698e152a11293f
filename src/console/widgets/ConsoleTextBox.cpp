#include "console/widgets/ConsoleTextBox.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>

#include "console/SerialConsole.h"

namespace tvx {

namespace {

// Keys without a character get codes from here on, away from the character codes.
constexpr int kOtherKeyBase = 0x10000;
// Lines the box keeps; older ones go, so that a long session does not grow without end.
constexpr int kMaxLines = 10000;

}  // namespace

ConsoleTextBox::ConsoleTextBox(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setMaximumBlockCount(kMaxLines);
    setTabChangesFocus(true);
}

int ConsoleTextBox::keyCode(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) return kConsoleEnterKey;
    const QString text = event.text();
    const bool shortcut =
        (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    if (text.size() == 1 && !shortcut) {
        const char16_t c = text.front().unicode();
        if (c >= 0x20 && c < 0x100 && c != 0x7F) return c;
    }
    return kOtherKeyBase | (event.key() & 0xFFFF);
}

void ConsoleTextBox::keyPressEvent(QKeyEvent* event) {
    const int code = keyCode(*event);
    emit keyPressed(code);
    if (code == kConsoleEnterKey) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ConsoleTextBox::appendAtEnd(const QString& text) {
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    setTextCursor(end);
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

}  // namespace tvx
