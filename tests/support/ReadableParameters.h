#pragma once
// A check that the parameterised tests of a test program name their cases: a failing case
// shows as "Lines/PortsConf.maps.../commentsBlanksAndWhitespace" with "GetParam() =
// commentsBlanksAndWhitespace", not as ".../0" with the parameter's raw bytes. Each case type
// needs a PrintTo() and the instantiation a name generator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace tvx::test {

inline void expectReadableParameterisedTests() {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    int parameterised = 0;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(t);
            if (info.value_param() == nullptr) continue;
            ++parameterised;
            const std::string test = std::string(suite.name()) + "." + info.name();
            const std::string name = info.name();
            const std::string caseName = name.substr(name.rfind('/') + 1);
            EXPECT_FALSE(std::all_of(caseName.begin(), caseName.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; }))
                << test << ": the case is named by its index";
            const std::string param = info.value_param();
            EXPECT_EQ(param.find("-byte object <"), std::string::npos)
                << test << ": the parameter prints as bytes: " << param;
        }
    }
    EXPECT_GT(parameterised, 0) << "no parameterised test in this program";
}

}  // namespace tvx::test
