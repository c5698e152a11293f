// Where a cell lies in a sheet, and the letters the settings spell cells with.

#include <gtest/gtest.h>

#include "model/SheetAddress.h"

namespace tvx {
namespace {

// Checks the limits of a sheet and how a cell is spelled. Rows run from 1 to 1048576 and columns
// from 1 to 16384, both ends included, so 0 and the number one past each limit fall outside.
TEST(SheetAddressTest, onlyCellsInsideTheSheetAreCells) {
    struct Case {
        CellAddress cell;
        bool inside;
    };
    const Case cases[] = {
        {{12, 4}, true},     {{1, 3}, true},   {{1048576, 16384}, true},
        {{0, 1}, false},     {{1, 0}, false},  {{1048577, 1}, false},
        {{1, 16385}, false}, {{-1, 1}, false}, {{1, -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cell.row) + "," + std::to_string(c.cell.column));
        EXPECT_EQ(isInSheet(c.cell), c.inside);
    }
}

TEST(SheetAddressTest, eitherLanguagesLettersNameCellsAndNoOthers) {
    struct Case {
        char row;
        char column;
        bool names;
    };
    // The row letter may be 'R' or 'L' and the column letter must be 'C'. Case and order both
    // count.
    const Case cases[] = {
        {'R', 'C', true},  {'L', 'C', true},  {'r', 'c', false}, {'l', 'C', false},
        {'Z', 'S', false}, {'R', 'S', false}, {'C', 'R', false}, {'\0', 'C', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((std::string{c.row, c.column}));
        EXPECT_EQ(lettersNameCells(c.row, c.column), c.names);
    }
    // The row comes first, each number right behind its letter and without padding.
    EXPECT_EQ(cellItem('L', {12, 4}, 'C'), "L12C4");
    EXPECT_EQ(cellItem('R', {1048576, 16384}, 'C'), "R1048576C16384");
}

}  // namespace
}  // namespace tvx
