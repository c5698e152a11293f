#pragma once
// The spreadsheet conversation with LibreOffice Calc over LibreOffice's UNO remote
// interface. The program conversation is the connection to an office instance of our own
// (its desktop); a workbook conversation is about the spreadsheet document that instance
// has open, and its cells are those of the document's first sheet. An .xls workbook is
// read and written with the "MS Excel 97" filter, an .xlsx one with "Calc MS Excel 2007 XML".
//
// The office runs in its own profile and accepts connections on a private pipe, so a
// LibreOffice the user has open is never reached, and quit() ends only ours.
//
// UNO calls block until the office answers; they are meant for one worker thread (the
// calls are serialised). Notifications arrive on UNO's threads and are handed to the
// user-interface thread. No UNO header is visible outside this class.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "model/SpreadsheetClient.h"

namespace tvx {

class UnoSpreadsheetClient final : public SpreadsheetClient {
  public:
    struct Options {
        // The office's own profile folder, asked at each start (it lives in the data
        // folder, known once the settings are loaded).
        std::function<std::string()> profileFolder;
        // Start the office without a window.
        bool headless = false;
        // The office's locale ("de-DE"); empty for the system's.
        std::string locale;
        // How long one connection attempt waits for a starting office to open its pipe.
        // LibreOffice takes one to two seconds to start on an idle machine, starts twice
        // with a new profile, and takes far longer on a busy one.
        std::chrono::milliseconds attemptWait{2000};
        // Runs a job on the user-interface thread; empty: the application's event loop.
        std::function<void(std::function<void()>)> toUi;
    };

    explicit UnoSpreadsheetClient(Options options);
    // Drops the connection; an office still running is left to itself.
    ~UnoSpreadsheetClient() override;
    UnoSpreadsheetClient(const UnoSpreadsheetClient&) = delete;
    UnoSpreadsheetClient& operator=(const UnoSpreadsheetClient&) = delete;

    int launch(const std::string& path) override;
    Handle connectProgram() override;
    int openWorkbook(Handle program, const std::string& path, WorkbookFormat format) override;
    int createWorkbook(Handle program, const std::string& path, WorkbookFormat format) override;
    int save(Handle program) override;
    int closeWorkbook(Handle program, CloseAction action) override;
    int quit(Handle program) override;
    Handle connectWorkbook(const std::string& path) override;
    int writeCells(Handle workbook, CellAddress first, std::span<const SheetCell> cells) override;
    std::optional<CellValue> readCell(Handle workbook, CellAddress at) override;
    int fitColumns(Handle workbook, int firstColumn, int lastColumn) override;
    int disconnect(Handle conversation) override;
    void endProgram() override;
    void setDisconnectHandler(DisconnectHandler handler) override;
    [[nodiscard]] std::string lastError() const override;

    // The pipe the office accepts connections on (derived from the profile folder).
    [[nodiscard]] std::string pipeName() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace tvx
