#pragma once
// Where a cell is in a sheet, and the row-and-column notation the settings' language
// letters spell it in ("R12C4", "L12C4" with the French letters). Plain values: any thread.

#include <compare>
#include <string>

namespace tvx {

inline constexpr int kSheetMaxRow = 1048576;
inline constexpr int kSheetMaxColumn = 16384;

// A cell, both numbers from 1.
struct CellAddress {
    int row = 0;
    int column = 0;
    auto operator<=>(const CellAddress&) const = default;
};

// True when the cell lies inside a sheet (rows 1..kSheetMaxRow, columns 1..kSheetMaxColumn).
[[nodiscard]] bool isInSheet(CellAddress cell);

// True when a row letter and a column letter name cells: 'R' (or 'L' in a French
// spreadsheet) and 'C'. With any other letters no cell can be named.
[[nodiscard]] bool lettersNameCells(char rowLetter, char columnLetter);

// "%c%d%c%d": how a cell is named with the given letters.
[[nodiscard]] std::string cellItem(char rowLetter, CellAddress cell, char columnLetter);

}  // namespace tvx
