#pragma once
// The dialogs of a station without a screen: nobody answers, so every question takes its
// safe answer, the one Escape would give (the last button: "Cancel", "No", no
// overwrite), and no file or folder is chosen. Messages and questions are written to
// standard error so that the station's operator can read what happened.

#include <cstdio>

#include "platform/Dialogs.h"

namespace tvx {

class HeadlessDialogs final : public Dialogs {
  public:
    explicit HeadlessDialogs(std::FILE* out = stderr) : m_out(out) {}

    void message(const std::string& title, const std::string& text) override;
    int question(const std::string& title, const std::string& text,
                 const std::vector<std::string>& buttons) override;
    std::optional<std::string> selectFile(const FileRequest& request) override;
    std::optional<std::string> selectFolder(const std::string& title,
                                            const std::string& defaultDirectory) override;

  private:
    std::FILE* m_out;
};

}  // namespace tvx
