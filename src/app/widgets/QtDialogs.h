#pragma once
// The program's popups and file dialogs as Qt message boxes and file dialogs. Every
// call is modal and runs on the user-interface thread only.

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/Dialogs.h"

namespace tvx {

// A button label of the program ("__Yes", the double underscore before the shortcut
// letter) as a Qt button text ("&Yes"). A single '&' is doubled so it shows as itself.
[[nodiscard]] QString qtButtonLabel(const std::string& label);

class QtDialogs final : public Dialogs {
  public:
    // Each dialog belongs to the window it was opened from: the active modal window, else
    // the active window, else `parent` (not owned, may be null; it may be set later with
    // setParentWidget() once the main window exists).
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}

    void setParentWidget(QWidget* parent) { m_parent = parent; }

    // Blocks in a modal message box until the user closes it.
    void message(const std::string& title, const std::string& text) override;

    // Blocks in a modal question. Enter (the default button) is the first button, Escape
    // and the window's close button are the last. Returns the 1-based button number.
    int question(const std::string& title, const std::string& text,
                 const std::vector<std::string>& buttons) override;

    // A save dialog when request.mayCreate (no overwrite question: the caller decides
    // what to do with an existing file), else an open dialog. Blocks until the user
    // chooses; nullopt when cancelled. The path is returned in the local encoding.
    std::optional<std::string> selectFile(const FileRequest& request) override;

    // Blocks in a folder dialog; nullopt when cancelled.
    std::optional<std::string> selectFolder(const std::string& title,
                                            const std::string& defaultDirectory) override;

    // The window the next dialog belongs to.
    [[nodiscard]] QWidget* owner() const;

  private:
    QPointer<QWidget> m_parent;
};

}  // namespace tvx
