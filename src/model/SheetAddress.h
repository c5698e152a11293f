#pragma once
// The names the spreadsheet conversation speaks: cell items in row-and-column notation
// ("R12C4", "L12C4") and the bracketed system commands ("[SAVE.AS(\"C:\\a.xls\")]").

#include <optional>
#include <string>
#include <string_view>

namespace tvx {

inline constexpr int kSheetMaxRow = 1048576;
inline constexpr int kSheetMaxColumn = 16384;

// A cell, both numbers from 1.
struct CellAddress {
    int row = 0;
    int column = 0;
    bool operator==(const CellAddress&) const = default;
};

// The cell an item names: a row letter ('R', or 'L' in a French spreadsheet), the row,
// the column letter 'C' and the column. nullopt for anything else, or for a row or column
// outside the sheet.
[[nodiscard]] std::optional<CellAddress> parseCellItem(std::string_view item);

// "%c%d%c%d": the item of a cell with the given letters.
[[nodiscard]] std::string cellItem(char rowLetter, int row, char columnLetter, int column);

struct SheetCommand {
    enum class Name { Open, SaveAs, Save, Close, Quit };
    Name name = Name::Save;
    // The text of a quoted argument (quotes undoubled), or the bare argument ("1" of
    // CLOSE(1)); empty when there is none.
    std::string argument;
};

// Reads one bracketed command; nullopt when it is not one of the five or is malformed.
[[nodiscard]] std::optional<SheetCommand> parseSheetCommand(std::string_view command);

// Builds "[NAME(\"argument\")]" with every quote in the argument doubled, so that a path
// holding quotes or brackets stays one argument.
[[nodiscard]] std::string sheetCommand(std::string_view name, std::string_view argument);

}  // namespace tvx
