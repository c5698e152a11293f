#pragma once
// Every modal popup, question and file or folder dialog of the program goes through
// this interface: Qt dialogs in the program, a scripted answerer in tests.

#include <optional>
#include <string>
#include <vector>

namespace tvx {

struct FileRequest {
    std::string title;
    std::string defaultDirectory;
    std::string defaultName;  // proposed file name, may be empty
    std::string filter;       // for example "*.tem"
    bool mayCreate = true;    // a file that does not exist yet may be chosen
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // A message with an OK button.
    virtual void message(const std::string& title, const std::string& text) = 0;

    // A question with two or three buttons. Labels carry "__" before their shortcut
    // letter ("__Yes", "__Cancel"). Enter chooses the first button, Escape the last.
    // Returns the 1-based number of the chosen button.
    virtual int question(const std::string& title, const std::string& text,
                         const std::vector<std::string>& buttons) = 0;

    // A file selection; nullopt when the user chose nothing.
    virtual std::optional<std::string> selectFile(const FileRequest& request) = 0;

    // A folder selection; nullopt when the user chose nothing.
    virtual std::optional<std::string> selectFolder(const std::string& title,
                                                    const std::string& defaultDirectory) = 0;
};

// The "__Yes" / "__Cancel" pair of the program's two-button questions.
inline const std::vector<std::string>& yesCancelButtons() {
    static const std::vector<std::string> b{"__Yes", "__Cancel"};
    return b;
}

}  // namespace tvx
