/*
 * Writes each dialog as one line to m_out, flushes it and returns at once with a fixed answer, so
 * a caller never waits for input. Titles and texts pass through oneLine() first, and the label of
 * the answer given through plainLabel().
 */
#include "platform/HeadlessDialogs.h"

namespace tvx {

namespace {

// "__Cancel" reads "Cancel".
std::string plainLabel(const std::string& label) {
    std::string out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // Only a double underscore is dropped; a single one, as in "port_1", stays.
        if (label[i] == '_' && i + 1 < label.size() && label[i + 1] == '_') {
            ++i;
            continue;
        }
        out += label[i];
    }
    return out;
}

// Keeps a text of several lines on one output line; "\r\n" becomes two spaces.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

void HeadlessDialogs::message(const std::string& title, const std::string& text) {
    std::fprintf(m_out, "termivox: %s: %s\n", oneLine(title).c_str(), oneLine(text).c_str());
    std::fflush(m_out);
}

int HeadlessDialogs::question(const std::string& title, const std::string& text,
                              const std::vector<std::string>& buttons) {
    // The number is 1-based: "__Yes", "__Cancel" gives 2. An empty list gives 1, written as "OK".
    const int answer = buttons.empty() ? 1 : static_cast<int>(buttons.size());
    std::fprintf(m_out, "termivox: %s: %s [answered %s]\n", oneLine(title).c_str(),
                 oneLine(text).c_str(),
                 buttons.empty() ? "OK" : plainLabel(buttons.back()).c_str());
    std::fflush(m_out);
    return answer;
}

std::optional<std::string> HeadlessDialogs::selectFile(const FileRequest& request) {
    std::fprintf(m_out, "termivox: %s: no file chosen (no screen)\n",
                 oneLine(request.title).c_str());
    std::fflush(m_out);
    return std::nullopt;
}

std::optional<std::string> HeadlessDialogs::selectFolder(const std::string& title,
                                                         const std::string&) {
    std::fprintf(m_out, "termivox: %s: no folder chosen (no screen)\n", oneLine(title).c_str());
    std::fflush(m_out);
    return std::nullopt;
}

}  // namespace tvx
