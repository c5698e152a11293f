#pragma once
// The conversation with the spreadsheet program that the spreadsheet log drives: start the
// program, reach it (the program conversation), open or create a workbook, reach that
// workbook (the workbook conversation), write rows of typed cells and read a cell, save,
// close the workbook, quit the program, and hear when the program or the workbook goes
// away (the program quit or died, or the user closed the workbook by hand).
//
// The program uses LibreOffice Calc over its UNO remote interface; tests use a scripted
// conversation. Nothing outside the implementations knows how the conversation is carried.
//
// Calls block until the program has answered; a program that hangs is ended with
// endProgram(), after which every waiting call fails. The calls are made from one thread
// at a time (the spreadsheet log's worker); the disconnect handler runs on the
// user-interface thread.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/SheetAddress.h"

namespace tvx {

// What one cell receives: the exact text it shows, and the type it keeps. Numbers, dates
// and times are stored as values with a display format that shows `text` whatever the
// spreadsheet's locale; text is stored as text and never read as a formula.
struct SheetCell {
    enum class Kind { Text, Number, Date, Time };
    Kind kind = Kind::Text;
    std::string text;
    // Number: the value; Date: days since 30/12/1899; Time: the fraction of a day.
    double value = 0.0;
    // Number only: the decimals shown (0, 1 or 2).
    int decimals = 0;

    [[nodiscard]] static SheetCell label(std::string text) {
        return SheetCell{Kind::Text, std::move(text), 0.0, 0};
    }
    bool operator==(const SheetCell&) const = default;
};

// A cell read back: the text it shows, and its value when the cell holds a number.
struct CellValue {
    std::string text;
    std::optional<double> number;
};

// The file format of a workbook.
enum class WorkbookFormat { Xls, Xlsx };

// The format a workbook's name asks for: ".xlsx" (or ".XLSX") is Xlsx, any other name Xls.
[[nodiscard]] WorkbookFormat workbookFormatOf(std::string_view path);

// What closing a workbook does with its changes.
enum class CloseAction { SaveChanges, DiscardChanges };

// Results of SpreadsheetClient::launch.
inline constexpr int kLaunchNotFound = -1;  // no file at the path
inline constexpr int kLaunchFailed = -2;    // the file is there but could not be started

class SpreadsheetClient {
  public:
    // Conversation handles are positive and never reused within one client.
    using Handle = int;
    // Called with the handle of a conversation that the other side ended (the program
    // quit or died, or the workbook was closed). Runs on the user-interface thread.
    using DisconnectHandler = std::function<void(Handle)>;

    virtual ~SpreadsheetClient() = default;

    // Starts the spreadsheet program at `path`. 0, kLaunchNotFound or kLaunchFailed.
    // Returns once the program is started, before it answers.
    virtual int launch(const std::string& path) = 0;

    // One attempt to reach the program launch() started. The program conversation's
    // handle, or a negative code when the program does not answer this attempt.
    virtual Handle connectProgram() = 0;

    // --- On the program conversation. 0 when the program carried the call out, negative
    // otherwise (lastError() says why). ---

    // Opens the existing workbook at `path`, read in `format`; it becomes the workbook the
    // program keeps open.
    virtual int openWorkbook(Handle program, const std::string& path, WorkbookFormat format) = 0;
    // Saves a new, empty workbook as `path` in `format` (never over a file that is there);
    // it becomes the workbook the program keeps open.
    virtual int createWorkbook(Handle program, const std::string& path, WorkbookFormat format) = 0;
    // Saves the open workbook under its own name.
    virtual int save(Handle program) = 0;
    // Closes the open workbook, saving it first or dropping its changes.
    virtual int closeWorkbook(Handle program, CloseAction action) = 0;
    // Ends the program (closing the open workbook without saving).
    virtual int quit(Handle program) = 0;

    // One attempt to reach the workbook the program has open as `path`. The workbook
    // conversation's handle, or a negative code.
    virtual Handle connectWorkbook(const std::string& path) = 0;

    // --- On a workbook conversation, in the workbook's first sheet. ---

    // Writes `cells` side by side in one row, the first at `first`, as one change. 0 when
    // every cell was written; negative when any was not (a cell outside the sheet is not).
    virtual int writeCells(Handle workbook, CellAddress first,
                           std::span<const SheetCell> cells) = 0;
    // Reads one cell; nullopt when it cannot be read.
    virtual std::optional<CellValue> readCell(Handle workbook, CellAddress at) = 0;
    // Widens columns `firstColumn` to `lastColumn` (from 1) so that the text they hold now
    // shows whole; a column already wide enough (or widened by the user) keeps its width.
    // 0, or negative when the columns could not be sized.
    virtual int fitColumns(Handle workbook, int firstColumn, int lastColumn) = 0;

    // Ends a conversation from this side; no disconnect notification follows for it.
    // 0, or negative when there was no such conversation.
    virtual int disconnect(Handle conversation) = 0;

    // Ends the spreadsheet program that launch() started if it still runs (after a failed
    // start, when nothing else will tell it to quit). Never touches any other instance.
    // Any thread, also while another call waits on the program.
    virtual void endProgram() = 0;

    // Where disconnect notifications go. Set before the first launch.
    virtual void setDisconnectHandler(DisconnectHandler handler) = 0;

    // A sentence on the last failure, for the event log ("the file is read-only").
    [[nodiscard]] virtual std::string lastError() const = 0;
};

}  // namespace tvx
