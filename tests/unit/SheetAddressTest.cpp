// Cell items and system commands as the spreadsheet conversation reads them.

#include <gtest/gtest.h>

#include "model/SheetAddress.h"

namespace tvx {
namespace {

TEST(SheetAddressTest, cellItemsInEitherLanguageNameTheirCell) {
    struct Case {
        const char* item;
        std::optional<CellAddress> cell;
    };
    const Case cases[] = {
        {"R12C4", CellAddress{12, 4}}, {"L6C4", CellAddress{6, 4}},
        {"R1C3", CellAddress{1, 3}},   {"R1048576C16384", CellAddress{1048576, 16384}},
        {"R0C1", std::nullopt},        {"R1C0", std::nullopt},
        {"R1048577C1", std::nullopt},  {"R99999999999C1", std::nullopt},
        {"RC1", std::nullopt},         {"R1C", std::nullopt},
        {"R-1C1", std::nullopt},       {"R+1C1", std::nullopt},
        {"r1c1", std::nullopt},        {"Z1S1", std::nullopt},
        {"R1C1 ", std::nullopt},       {"A1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(parseCellItem(c.item), c.cell);
    }
    EXPECT_EQ(cellItem('L', 12, 'C', 4), "L12C4");
}

TEST(SheetAddressTest, commandsAreReadWithTheirArgument) {
    using N = SheetCommand::Name;
    struct Case {
        const char* text;
        std::optional<N> name;
        const char* argument;
    };
    const Case cases[] = {
        {"[OPEN(\"/data/plant.xls\")]", N::Open, "/data/plant.xls"},
        {"[SAVE.AS(\"/data/a \"\"b\"\").xlsx\")]", N::SaveAs, "/data/a \"b\").xlsx"},
        {"[SAVE()]", N::Save, ""},
        {"[CLOSE(1)]", N::Close, "1"},
        {"[QUIT()]", N::Quit, ""},
        {"[OPEN()]", std::nullopt, ""},
        {"[OPEN(\"a\")][QUIT()]", std::nullopt, ""},
        {"[OPEN(\"a\"b\")]", std::nullopt, ""},
        {"[OPEN(\"unterminated)]", std::nullopt, ""},
        {"[SAVE(1)]", std::nullopt, ""},
        {"[RUN(\"macro\")]", std::nullopt, ""},
        {"SAVE()", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<SheetCommand> parsed = parseSheetCommand(c.text);
        ASSERT_EQ(parsed.has_value(), c.name.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->name, *c.name);
        EXPECT_EQ(parsed->argument, c.argument);
    }
}

TEST(SheetAddressTest, aPathWithQuotesAndBracketsStaysOneArgument) {
    const std::string path = "/tmp/x\")][QUIT()][OPEN(\"y.xls";
    const std::string command = sheetCommand("OPEN", path);
    const std::optional<SheetCommand> parsed = parseSheetCommand(command);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, SheetCommand::Name::Open);
    EXPECT_EQ(parsed->argument, path);
}

}  // namespace
}  // namespace tvx
