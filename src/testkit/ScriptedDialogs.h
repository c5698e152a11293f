#pragma once
// A Dialogs implementation for tests: it records every popup the program opens and
// answers from queues the test fills beforehand, so nothing ever waits on a window.
// With no answer queued a question takes its last button (the Escape choice) and a
// file or folder selection chooses nothing. Not thread-safe: the program opens dialogs
// on its user-interface thread only.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace tvx {

struct DialogCall {
    enum class Kind { Message, Question, File, Folder };
    Kind kind = Kind::Message;
    std::string title;
    std::string text;                   // message or question text; the default folder for
                                        // a file or folder selection
    std::vector<std::string> buttons;   // questions only
    FileRequest fileRequest;            // file selections only
    int button = 0;                     // the answer a question got
    std::optional<std::string> chosen;  // the answer a file or folder selection got
};

class ScriptedDialogs final : public Dialogs {
  public:
    void message(const std::string& title, const std::string& text) override;
    // Answers with the next queued button number; throws std::invalid_argument when that
    // number is not one of the question's buttons (a mistake in the test).
    int question(const std::string& title, const std::string& text,
                 const std::vector<std::string>& buttons) override;
    std::optional<std::string> selectFile(const FileRequest& request) override;
    std::optional<std::string> selectFolder(const std::string& title,
                                            const std::string& defaultDirectory) override;

    // Queues the 1-based button the next question chooses.
    void answerNext(int button) { m_buttons.push_back(button); }
    // Queues the result of the next file selection (nullopt: nothing chosen).
    void answerFile(std::optional<std::string> path) { m_files.push_back(std::move(path)); }
    // Queues the result of the next folder selection (nullopt: nothing chosen).
    void answerFolder(std::optional<std::string> path) { m_folders.push_back(std::move(path)); }

    // True when some recorded call's title or text contains `part`.
    [[nodiscard]] bool saw(const std::string& part) const;
    // Queued answers no call has taken yet.
    [[nodiscard]] std::size_t pendingAnswers() const {
        return m_buttons.size() + m_files.size() + m_folders.size();
    }

    // Every call so far, in order.
    std::vector<DialogCall> calls;
    // Told of every call once it is recorded (to look at the program's state at that moment).
    std::function<void(const DialogCall&)> onCall;

  private:
    std::deque<int> m_buttons;
    std::deque<std::optional<std::string>> m_files;
    std::deque<std::optional<std::string>> m_folders;
};

}  // namespace tvx
