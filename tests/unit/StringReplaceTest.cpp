// The one text replacement of the program (Instrument commands, file names, button labels).

#include <gtest/gtest.h>

#include "platform/StringReplace.h"

namespace tvx {
namespace {

TEST(StringReplaceTest, replacesOnlyTheFirstOccurrence) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    const Case cases[] = {
        {"z3;5.000000", ".000000", ".00", "z3;5.00"},
        {"no pattern here", ".000000", ".00", "no pattern here"},
        {"AB((12))", "(", "", "AB(12))"},
        {"", "(", "", ""},
        {"__OK__", "__", "", "OK__"},
        {"keeps the text", "", "x", "keeps the text"},  // an empty pattern replaces nothing
        {"A.xls.xls", ".xls", "", "A.xls"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(string_replace(c.text, c.pattern, c.replacement), c.expected)
            << c.text << " / " << c.pattern;
    }
}

}  // namespace
}  // namespace tvx
