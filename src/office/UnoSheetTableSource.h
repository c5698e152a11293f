#pragma once
// Reads a workbook's first sheet for the log review through a LibreOffice of the
// program's own: an office started headless in a profile folder of its own (never the
// spreadsheet log's, so a running log is not disturbed, nor the user's LibreOffice), the
// workbook loaded hidden and read-only with its macros never run, its used cells read a
// block of rows at a time, the workbook closed without saving and the office ended
// before the call returns. The workbook file is never written.
//
// readFirstSheet() blocks (starting the office takes seconds); calls are serialised, so
// one object serves one reading at a time. Any thread.

#include <functional>
#include <memory>
#include <string>

#include "model/SheetTableSource.h"

namespace tvx {

class UnoSheetTableSource final : public SheetTableSource {
  public:
    struct Options {
        // The office program.
        std::string officePath = "/usr/bin/soffice";
        // The office's profile folder, asked at each reading (created when missing).
        std::function<std::string()> profileFolder;
    };

    explicit UnoSheetTableSource(Options options);
    ~UnoSheetTableSource() override;
    UnoSheetTableSource(const UnoSheetTableSource&) = delete;
    UnoSheetTableSource& operator=(const UnoSheetTableSource&) = delete;

    // The pipe the office of a profile folder accepts connections on.
    [[nodiscard]] static std::string pipeNameFor(const std::string& profileFolder);

    [[nodiscard]] std::string readFirstSheet(const std::string& path, const RowSink& sink,
                                             const std::atomic<bool>& cancel,
                                             const Progress& progress) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace tvx
