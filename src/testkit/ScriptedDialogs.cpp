/*
 * Records each popup as a DialogCall and answers it from the front of a queue. The methods that
 * ask something share one order: build the call, take the answer, append to calls, run onCall,
 * then return. The hook therefore sees the answer already filled in, before the program gets it.
 */
#include "testkit/ScriptedDialogs.h"

#include <algorithm>
#include <stdexcept>

namespace tvx {

void ScriptedDialogs::message(const std::string& title, const std::string& text) {
    DialogCall call;
    call.kind = DialogCall::Kind::Message;
    call.title = title;
    call.text = text;
    calls.push_back(std::move(call));
    if (onCall) onCall(calls.back());
}

int ScriptedDialogs::question(const std::string& title, const std::string& text,
                              const std::vector<std::string>& buttons) {
    DialogCall call;
    call.kind = DialogCall::Kind::Question;
    call.title = title;
    call.text = text;
    call.buttons = buttons;
    // Without a queued answer the button count itself is the answer, as buttons are numbered from
    // 1: three buttons give 3.
    call.button = static_cast<int>(buttons.size());
    if (!m_buttons.empty()) {
        call.button = m_buttons.front();
        m_buttons.pop_front();
    }
    calls.push_back(call);
    if (onCall) onCall(calls.back());
    // Checked after recording and the hook, so a refused answer still shows in calls and has left
    // the queue. An empty button list ends here too, whatever the answer.
    if (call.button < 1 || call.button > static_cast<int>(buttons.size())) {
        throw std::invalid_argument("scripted answer " + std::to_string(call.button) +
                                    " to a question with " + std::to_string(buttons.size()) +
                                    " buttons: " + title);
    }
    return call.button;
}

std::optional<std::string> ScriptedDialogs::selectFile(const FileRequest& request) {
    DialogCall call;
    call.kind = DialogCall::Kind::File;
    call.title = request.title;
    call.text = request.defaultDirectory;
    call.fileRequest = request;
    if (!m_files.empty()) {
        // The entry may itself be nullopt, a queued "nothing chosen", which uses up one place in
        // the queue like a path does.
        call.chosen = m_files.front();
        m_files.pop_front();
    }
    calls.push_back(call);
    if (onCall) onCall(calls.back());
    return call.chosen;
}

std::optional<std::string> ScriptedDialogs::selectFolder(const std::string& title,
                                                         const std::string& defaultDirectory) {
    DialogCall call;
    call.kind = DialogCall::Kind::Folder;
    call.title = title;
    call.text = defaultDirectory;
    if (!m_folders.empty()) {
        call.chosen = m_folders.front();
        m_folders.pop_front();
    }
    calls.push_back(call);
    if (onCall) onCall(calls.back());
    return call.chosen;
}

bool ScriptedDialogs::saw(const std::string& part) const {
    return std::any_of(calls.begin(), calls.end(), [&](const DialogCall& c) {
        return c.title.find(part) != std::string::npos || c.text.find(part) != std::string::npos;
    });
}

}  // namespace tvx
