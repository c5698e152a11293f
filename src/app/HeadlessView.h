#pragma once
// The main panel of a station without a screen (termivox --headless): the event-log lines
// go to standard output, everything else shows nowhere. User-interface thread.

#include <cstdio>
#include <string>

#include "model/NullMainView.h"

namespace tvx {

class HeadlessView final : public NullMainView {
  public:
    // `out` receives the event log box's text, flushed line by line. When it can no longer
    // be written (its reader went away: `termivox --headless | head`), the lines stop going
    // there, `notices` says so once, and the station goes on.
    explicit HeadlessView(std::FILE* out = stdout, std::FILE* notices = stderr)
        : m_out(out), m_notices(notices) {}

    void appendEventLog(const std::string& text) override;
    // Ends the event loop of the QCoreApplication.
    void quitEventLoop() override;

    [[nodiscard]] bool isQuitting() const { return m_quitting; }
    // False once a write to the output failed.
    [[nodiscard]] bool printsEventLines() const { return m_out != nullptr; }

  private:
    std::FILE* m_out;
    std::FILE* m_notices;
    bool m_quitting = false;
};

}  // namespace tvx
