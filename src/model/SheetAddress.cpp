/*
 * Checks that cells lie within a sheet and writes their names with the settings' letters.
 */
#include "model/SheetAddress.h"

#include <cstdio>

namespace tvx {

bool isInSheet(CellAddress cell) {
    return cell.row >= 1 && cell.row <= kSheetMaxRow && cell.column >= 1 &&
           cell.column <= kSheetMaxColumn;
}

bool lettersNameCells(char rowLetter, char columnLetter) {
    return (rowLetter == 'R' || rowLetter == 'L') && columnLetter == 'C';
}

std::string cellItem(char rowLetter, CellAddress cell, char columnLetter) {
    // Two letters, two ints of up to 11 characters each and the terminator take 25 bytes, so this
    // fits.
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%c%d%c%d", rowLetter, cell.row,
                                columnLetter, cell.column);
    return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

}  // namespace tvx
