/*
 * Turns requests from the program into modal Qt dialogs and hands the user's answer back as a
 * return value. Strings arrive as std::string and are converted to QString here; chosen paths go
 * back as bytes in the local file-name encoding. Both message boxes and file dialogs ask owner()
 * for their parent at the moment they open, so nested dialogs stack on the window in use.
 */
#include "app/widgets/QtDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/StringReplace.h"

namespace tvx {

// Scans left to right and consumes underscores in pairs: "__Yes" gives "&Yes", "R&D" gives "R&&D",
// and "___A" gives "&_A" because the third underscore has no partner.
QString qtButtonLabel(const std::string& label) {
    QString out;
    const QString in = QString::fromStdString(label);
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'_' && i + 1 < in.size() && in[i + 1] == u'_') {
            out += u'&';
            ++i;
        } else if (in[i] == u'&') {
            out += QStringLiteral("&&");
        } else {
            out += in[i];
        }
    }
    return out;
}

QWidget* QtDialogs::owner() const {
    // The window the user is working in opened it: a modal one first (a dialog asking on),
    // then the active window (a review window's export), else the main window.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    return m_parent;
}

void QtDialogs::message(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok, owner());
    box.exec();
}

int QtDialogs::question(const std::string& title, const std::string& text,
                        const std::vector<std::string>& buttons) {
    // With no buttons to add, the text is shown as a plain message and counts as answer 1. Past
    // this point the list has at least one entry, which front() and back() below rely on.
    if (buttons.empty()) {
        message(title, text);
        return 1;
    }
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::NoButton, owner());
    // The box owns the buttons; this list keeps their order, so that the clicked pointer can be
    // turned into a number. With two labels, a click on the second returns 2.
    std::vector<QPushButton*> added;
    added.reserve(buttons.size());
    for (const std::string& label : buttons) {
        QPushButton* button = box.addButton(qtButtonLabel(label), QMessageBox::ActionRole);
        // The label as read aloud: without the shortcut mark.
        button->setAccessibleName(QString::fromStdString(string_replace(label, "__", "")));
        added.push_back(button);
    }
    box.setDefaultButton(added.front());
    box.setEscapeButton(added.back());
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i]) return static_cast<int>(i) + 1;
    }
    // Reached when no added button is recorded as clicked; it counts as the last button, like
    // Escape.
    return static_cast<int>(added.size());
}

std::optional<std::string> QtDialogs::selectFile(const FileRequest& request) {
    QString start = QString::fromStdString(request.defaultDirectory);
    if (!request.defaultName.empty()) {
        start = QDir(start).filePath(QString::fromStdString(request.defaultName));
    }
    QString filter = QString::fromStdString(request.filter);
    // Two semicolons separate the entries of a Qt filter list. An empty filter stays empty, so no
    // lone separator is passed.
    if (!filter.isEmpty()) filter += QStringLiteral(";;All files (*)");
    const QString title = QString::fromStdString(request.title);
    const QString chosen =
        request.mayCreate ? QFileDialog::getSaveFileName(owner(), title, start, filter, nullptr,
                                                         QFileDialog::DontConfirmOverwrite)
                          : QFileDialog::getOpenFileName(owner(), title, start, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return QFile::encodeName(chosen).toStdString();
}

std::optional<std::string> QtDialogs::selectFolder(const std::string& title,
                                                   const std::string& defaultDirectory) {
    const QString chosen = QFileDialog::getExistingDirectory(
        owner(), QString::fromStdString(title), QString::fromStdString(defaultDirectory));
    if (chosen.isEmpty()) return std::nullopt;
    return QFile::encodeName(chosen).toStdString();
}

}  // namespace tvx
