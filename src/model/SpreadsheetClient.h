#pragma once
// The conversation with the spreadsheet program that the spreadsheet log drives: start the
// program, connect to its "system" topic (commands) and to a workbook topic (cells), send
// the system commands "[OPEN(\"path\")]", "[SAVE.AS(\"path\")]", "[SAVE()]", "[CLOSE(1)]"
// and "[QUIT()]", write cells named in row-and-column notation ("R12C4", or "L12C4" with
// the French letters), read a cell, disconnect, and hear when the program goes away.
//
// The program uses LibreOffice Calc over its UNO remote interface; tests use a scripted
// conversation. Nothing outside the implementations knows how the conversation is carried.

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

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

// One cell write: the item ("R6C4") and what goes into it.
struct ItemWrite {
    std::string item;
    SheetCell cell;
};

// A cell read back: the text it shows, and its value when the cell holds a number.
struct ItemValue {
    std::string text;
    std::optional<double> number;
};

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
    // Returns once the program is started, before it answers. User-interface thread.
    virtual int launch(const std::string& path) = 0;

    // One connection attempt to `service` (the program's "excel") and `topic` ("system",
    // or a workbook path the program has open). The handle, or a negative code when the
    // other side does not answer this attempt.
    virtual Handle connect(const std::string& service, const std::string& topic) = 0;

    // Sends one system command (the bracketed strings above) on the system conversation.
    // 0 when the program carried it out; negative otherwise. `timeout` bounds the wait
    // where the carrier allows it; 0 means the carrier's own limit.
    virtual int execute(Handle conversation, const std::string& command,
                        std::chrono::milliseconds timeout) = 0;

    // Writes cells on a workbook conversation. Cells that stand side by side in one row go
    // in as one change. 0 when every cell was written; negative when any was not.
    virtual int poke(Handle conversation, std::span<const ItemWrite> cells,
                     std::chrono::milliseconds timeout) = 0;

    // Reads one cell of a workbook conversation; nullopt when it cannot be read.
    virtual std::optional<ItemValue> read(Handle conversation, const std::string& item,
                                          std::chrono::milliseconds timeout) = 0;

    // Ends a conversation from this side; no disconnect notification follows for it.
    // 0, or negative when there was no such conversation.
    virtual int disconnect(Handle conversation) = 0;

    // Ends the spreadsheet program that launch() started if it still runs (after a failed
    // start, when nothing else will tell it to quit). Never touches any other instance.
    virtual void endProgram() = 0;

    // Where disconnect notifications go. Set before the first launch.
    virtual void setDisconnectHandler(DisconnectHandler handler) = 0;

    // A sentence on the last failure, for the event log ("the file is read-only").
    [[nodiscard]] virtual std::string lastError() const = 0;
};

}  // namespace tvx
